-- First invocation: a new session with one stereo track carrying Tarvell, settings applied,
-- outputs wired straight to the master bus. Saved and closed; the region is added afterwards.
--
-- Environment: TARVELL_SESSION_DIR, TARVELL_SESSION_NAME, TARVELL_RATE, TARVELL_FORMAT (VST3 or LV2),
-- TARVELL_PLUGIN_ID (VST3 class ID or LV2 URI), TARVELL_AMOUNT (0..1), TARVELL_BEAT (0 or 1).

local function env(name)
	local v = os.getenv(name)
	if v == nil or v == "" then error("missing " .. name) end
	return v
end

local dir, name = env("TARVELL_SESSION_DIR"), env("TARVELL_SESSION_NAME")
local rate = tonumber(env("TARVELL_RATE"))
local format, plugin_id = env("TARVELL_FORMAT"), env("TARVELL_PLUGIN_ID")
local amount, beat = tonumber(env("TARVELL_AMOUNT")), tonumber(env("TARVELL_BEAT"))

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = create_session(dir, name, rate)
assert(session, "cannot create the session")

local tracks = Session:new_audio_track(2, 2, nil, 1, "Tarvell", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
local track = tracks:front()

local kind = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.type == kind and p.unique_id == plugin_id then found = true end
end
assert(found, format .. " plug-in " .. plugin_id .. " is not in the host's plug-in list")

local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, kind, "")
assert(not proc:isnil(), "cannot instantiate " .. plugin_id)
assert(track:add_processor_by_index(proc, 0, nil, true), "cannot insert the plug-in")
local insert = proc:to_insert()

local wanted = { dbEnable = 1, dbBeat = beat, dbMain = amount }
local applied = 0
-- Both formats list their parameters by name: VST3 parameters and LV2 control ports alike, each
-- once (every one of them is an automation lane). The host values span 0..1 in both.
local plug = insert:plugin(0)
local automatable = insert:to_automatable()
local names = { Enable = "dbEnable", Beat = "dbBeat", Amount = "dbMain" }
for i = 0, plug:parameter_count() - 1 do
	local id = names[plug:parameter_label(i)]
	if plug:parameter_is_input(i) and id then
		local ac = automatable:automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, i), false)
		assert(not ac:isnil(), "no automation lane for " .. id)
		ac:set_value(wanted[id], PBD.GroupControlDisposition.NoGroup)
		applied = applied + 1
	end
end
if format == "LV2" then
	-- No parameter also as a patch property (automation type 8, not named in the Lua bindings),
	-- which the host would show as a second lane.
	for urid = 1, 4096 do
		local ac = automatable:automation_control(Evoral.Parameter(8, 0, urid), false)
		assert(ac:isnil(), "a parameter is also a property control: " .. (ac:isnil() and "" or ac:name()))
	end
end
assert(applied == 3, "set " .. applied .. " of the 3 parameters")

-- Nothing but the plug-in between the region and the file: no panning, outputs to the master only.
track:panner_shell():set_bypassed(true)
Session:master_out():panner_shell():set_bypassed(true)
track:input():disconnect_all(nil)
local outs = track:output()
outs:disconnect_all(nil)
local master_ins = Session:master_out():input()
for c = 0, 1 do
	assert(outs:audio(c):connect(master_ins:audio(c):name()) == 0, "cannot connect output " .. c)
end

-- Let a few process cycles deliver the settings before the state is saved: wait for the
-- engine to get through 8192 more samples (several cycles at any buffer size it picks).
local delivered = AudioEngine:processed_samples() + 8192
for _ = 1, 1000 do
	if AudioEngine:processed_samples() >= delivered then break end
	ARDOUR.LuaAPI.usleep(10000)
end
assert(AudioEngine:processed_samples() >= delivered, "the engine is not processing")
Session:save_state("", false, false, false, false, false)
print("setup done")
io.stdout:flush()
close_session()
