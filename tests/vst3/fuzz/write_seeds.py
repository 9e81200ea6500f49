#!/usr/bin/env python3
"""Writes the named seeds of the host-call fuzzer into host_calls_corpus/: host sessions as
hosts play them, and the mistakes hosts make, in the byte code the fuzzer reads (the numbers
of the Op enum in session.h and the argument order of each call; keep both in step). Run with
TARVELL_FUZZ_TRACE=1 to see what a seed plays:

    TARVELL_FUZZ_TRACE=1 build/fuzz/tests/bin/vst3_host_calls_fuzz tests/vst3/fuzz/host_calls_corpus/usual_session
"""

import os
import struct
import sys

(CREATE, RELEASE, INITIALIZE, TERMINATE, CONNECT, DISCONNECT, FACTORY, QUERY, BUS_QUERY, ACTIVATE_BUS,
 SET_BUS_ARRANGEMENTS, SETUP_PROCESSING, SET_ACTIVE, SET_PROCESSING, PROCESS, GET_STATE, SET_STATE,
 PARAMETER, UNITS, PROCESSOR_QUERY, SET_COMPONENT_HANDLER, NOTIFY, CHANNEL_CONTEXT, CREATE_VIEW,
 CONTROLLER_EXTRAS, COMPATIBILITY) = range(26)

# The factory's classes in its order, and interfaces by their place in kInterfaces.
COMPONENT_CLASS, CONTROLLER_CLASS, COMPATIBILITY_CLASS = 0, 1, 2
I_UNKNOWN, I_COMPONENT, I_CONTROLLER, I_COMPATIBILITY = 0, 2, 4, 11

# Byte values that pick table entries.
MAX_64, MAX_512, MAX_1024 = 3, 6, 7
RATE_44100, RATE_48000 = 0, 1
MONO, STEREO = 1, 0
ENABLE, BEAT, AMOUNT, BYPASS = 0, 1, 2, 3  # the parameters in the order the controller lists them
NAN, INFINITY, OUT_OF_RANGE = 132, 133, 136  # normalised values


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v)


def f64(v):
    return struct.pack('<d', v)


def create(slot, cls, iid):
    return bytes([CREATE, slot, cls, iid])


def session(component=0, controller=1, connect_mode=1, context=0):
    """Component and controller made, initialised and connected both ways, the host's handler set."""
    return (create(component, COMPONENT_CLASS, I_COMPONENT) + bytes([INITIALIZE, component, context])
            + create(controller, CONTROLLER_CLASS, I_CONTROLLER) + bytes([INITIALIZE, controller, context])
            + bytes([CONNECT, component, controller, connect_mode, CONNECT, controller, component, connect_mode])
            + bytes([SET_COMPONENT_HANDLER, controller, 0]))


def arrangements(slot, arrangement):
    return bytes([SET_BUS_ARRANGEMENTS, slot, 1, 1, arrangement, arrangement, 0])


def activate_buses(slot):
    # audio (0), input (0) / output (120), bus 0, on
    return bytes([ACTIVATE_BUS, slot, 0, 0, 0, 1, ACTIVATE_BUS, slot, 0, 120, 0, 1])


def setup(slot, block=MAX_512, rate=RATE_48000, mode=0, offline=False):
    return bytes([SETUP_PROCESSING, slot, 2 if offline else mode, 0, block, rate])


def start(slot, block=MAX_512, rate=RATE_48000, arrangement=STEREO):
    return (arrangements(slot, arrangement) + activate_buses(slot) + setup(slot, block, rate)
            + bytes([SET_ACTIVE, slot, 1, SET_PROCESSING, slot, 1]))


def stop(slot):
    return bytes([SET_PROCESSING, slot, 0, SET_ACTIVE, slot, 0])


def point(frame_byte, value_byte):
    return bytes([frame_byte, value_byte])


def block(slot, frames=4, signal=3, amplitude=0, queues=None, aliasing=0, context=False, channels=(0, 0),
          buses=(1, 1), extra=b''):
    """One process() call. frames: the frames() selector (4: the announced maximum; 7 and a byte
    n: n+2 times it; 0: none). queues: None, or a list of (parameter byte, [points]).
    channels: the channel selector of each bus (below 176: the layout's)."""
    out = bytes([PROCESS, slot, 0, frames]) + extra + bytes([buses[0], buses[1]])
    for side in range(2):
        for _ in range(buses[side]):
            out += bytes([channels[side], 0, 0])
    out += bytes([aliasing, signal, amplitude, 20]) + u32(12345) + bytes([0])
    if queues is None:
        out += bytes([0])
    else:
        out += bytes([1, len(queues)])
        for parameter, points in queues:
            out += bytes([parameter, len(points)]) + b''.join(points) + bytes([0])
    out += bytes([2])  # output parameter changes with room
    if context:
        out += bytes([1]) + u32(0x2 | 0x400 | 0x200) + bytes([0]) + struct.pack('<qqq', 0, 0, 0)
        out += bytes([1, 1, 1, 1, 2, 0, 0, 0]) + u32(0) + u32(0) + bytes([0])
    else:
        out += bytes([0])
    return out + bytes([0, 0])  # realtime, bus arrays present


def get_state(slot, behaviour=b'\x00'):
    return bytes([GET_STATE, slot, 0]) + behaviour


def set_state_saved(slot, index=0, behaviour=b'\x00', target=0):
    return bytes([SET_STATE, slot, target, 1, index]) + behaviour


def set_state_bytes(slot, data, behaviour=b'\x00', target=0):
    return bytes([SET_STATE, slot, target, 0]) + u16(len(data)) + data + behaviour


def parameter(slot, what, parameter_byte=AMOUNT, value_byte=64, index_byte=0, text=b'\x01'):
    return bytes([PARAMETER, slot, what, parameter_byte, value_byte, index_byte]) + text


def teardown(component=0, controller=1):
    return (bytes([TERMINATE, controller, TERMINATE, component])
            + bytes([RELEASE, controller, RELEASE, component]))


# A stream that reads at most 7 bytes at a time: size honest, chunk 128 + 6, never fails.
SHORT_READS = bytes([96, 0, 134, 0, 0, 0])
# A stream without ISizeableStream.
UNSIZED = bytes([97, 0, 0, 0, 0, 0])

RAMP = [point(0, 0), point(100, 127)]

SEEDS = {
    'usual_session': session() + start(0) + block(0, queues=[(AMOUNT, RAMP)]) + block(0) + block(0, context=True)
    + get_state(0) + set_state_saved(0) + set_state_saved(1, target=1) + parameter(1, 7) + parameter(1, 2)
    + parameter(1, 3, text=b'\x01') + stop(0) + teardown(),
    'direct_connection': session(connect_mode=0) + start(0) + block(0) + stop(0) + teardown(),
    'host_without_messages': session(context=1) + start(0) + block(0) + parameter(1, 6) + stop(0) + teardown(),
    'mono_session': session() + start(0, arrangement=MONO) + block(0) + block(0, queues=[(AMOUNT, RAMP)])
    + stop(0) + teardown(),
    'offline_long_blocks': session() + arrangements(0, STEREO) + activate_buses(0)
    + setup(0, block=MAX_64, offline=True) + bytes([SET_ACTIVE, 0, 1, SET_PROCESSING, 0, 1])
    + block(0, frames=7, extra=bytes([7])) + block(0, frames=6) + block(0, frames=3) + stop(0) + teardown(),
    'process_before_setup': create(0, COMPONENT_CLASS, I_COMPONENT) + bytes([INITIALIZE, 0, 0]) + block(0)
    + block(0, frames=0) + bytes([RELEASE, 0]),
    'process_before_initialize': create(0, COMPONENT_CLASS, I_COMPONENT) + block(0) + bytes([RELEASE, 0]),
    'process_after_deactivation': session() + start(0) + block(0) + stop(0) + block(0) + teardown(),
    'use_after_terminate': session() + start(0) + bytes([TERMINATE, 0, TERMINATE, 1]) + block(0) + get_state(0)
    + set_state_saved(0) + parameter(1, 1) + parameter(1, 2) + bytes([RELEASE, 0, RELEASE, 1]),
    'release_before_terminate': session() + start(0) + block(0) + bytes([RELEASE, 0, RELEASE, 1]),
    'controller_released_first': session() + start(0) + block(0) + bytes([RELEASE, 1]) + block(0)
    + get_state(0) + bytes([RELEASE, 0]),
    'mismatched_buses': session() + start(0) + block(0, channels=(178, 180)) + block(0, channels=(179, 177))
    + block(0, buses=(0, 1)) + block(0, buses=(2, 3)) + stop(0) + teardown(),
    'in_place_buffers': session() + start(0) + block(0, aliasing=1) + block(0, aliasing=2)
    + block(0, aliasing=3) + block(0, aliasing=4) + stop(0) + teardown(),
    'automation_not_numbers': session() + start(0)
    + block(0, queues=[(AMOUNT, [point(3, NAN), point(200, INFINITY)]), (0, [point(162, OUT_OF_RANGE)])])
    + block(0, queues=[(201, [point(0, 64)])]) + stop(0) + teardown(),
    # Saved, then changed, then loaded back: the saved settings must return. The wrapper read each
    # piece of a stream that gives a few bytes at a time over the start of its block.
    'regression_state_read_in_short_pieces': session() + start(0) + get_state(0) + parameter(1, 6, value_byte=20)
    + set_state_saved(0, behaviour=SHORT_READS) + stop(0) + teardown(),
    # Every setting moved away from the saved state (and back from the defaults) before it is loaded:
    # a setting the load drops keeps the moved value.
    'state_loaded_over_other_settings': session() + start(0)
    + block(0, queues=[(ENABLE, [point(0, 0)]), (BEAT, [point(0, 127)]), (AMOUNT, [point(0, 40)]),
                       (BYPASS, [point(0, 127)])])
    + get_state(0)
    + block(0, queues=[(ENABLE, [point(0, 127)]), (BEAT, [point(0, 0)]), (AMOUNT, [point(0, 100)]),
                       (BYPASS, [point(0, 0)])])
    + set_state_saved(0) + stop(0) + teardown(),
    'state_without_size': session() + get_state(0) + parameter(1, 6, value_byte=20)
    + set_state_saved(0, behaviour=UNSIZED) + teardown(),
    'state_damaged': session() + get_state(0) + bytes([SET_STATE, 0, 0, 3, 0]) + u16(40) + bytes([0])
    + b'\x00' + bytes([SET_STATE, 0, 0, 3, 0]) + u16(9) + bytes([1, 0xFF]) + b'\x00'
    + set_state_bytes(0, b'VstW\x00\x00\x00\x08\x00\x00\x00\x01') + teardown(),
    'two_instances_crossed': session(0, 1) + session(2, 3) + bytes([CONNECT, 0, 3, 1]) + start(0) + start(2)
    + block(0) + block(2) + bytes([RELEASE, 1]) + block(0) + teardown(2, 3) + bytes([RELEASE, 0]),
    'unknown_classes': bytes([CREATE, 0, 3]) + bytes(range(16)) + bytes([I_COMPONENT, CREATE, 1, 4, 0, 5, 0x10, 0])
    + bytes([CREATE, 2, COMPATIBILITY_CLASS, I_COMPONENT]) + bytes([CREATE, 3, COMPATIBILITY_CLASS, I_COMPATIBILITY])
    + bytes([COMPATIBILITY, 3, 0, 0]) + bytes([FACTORY, 2, 200, FACTORY, 4, 204, FACTORY, 1, 0]),
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'host_calls_corpus')
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    print(f'{len(SEEDS)} seeds written to {folder}', file=sys.stderr)


if __name__ == '__main__':
    main()
