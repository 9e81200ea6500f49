-- Second invocation: load the session (now holding the region) and export the session range
-- through our float WAV preset.
--
-- Environment: TARVELL_SESSION_DIR, TARVELL_SESSION_NAME, TARVELL_EXPORT_DIR, TARVELL_FRAMES.

local function env(name)
	local v = os.getenv(name)
	if v == nil or v == "" then error("missing " .. name) end
	return v
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = load_session(env("TARVELL_SESSION_DIR"), env("TARVELL_SESSION_NAME"))
assert(session, "cannot load the session")

local export = Session:simple_export()
assert(export:set_preset("2276d9a0-4ea6-4742-983b-67cabc6098cb"), "export preset not found")
export:set_folder(env("TARVELL_EXPORT_DIR"))
export:set_name("render")
export:set_range(0, tonumber(env("TARVELL_FRAMES")))
assert(export:check_outputs(), "the master bus has no outputs to export")
assert(export:run_export(), "export failed")
-- The export is complete here; closing the session follows, and run.sh fails a crash there too.
print("render done")
io.stdout:flush()
close_session()
