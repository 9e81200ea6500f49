#!/usr/bin/env python3
"""Small audio and session helpers for the Ardour render test (standard library only).

  wavtool.py make-input OUT.wav RATE SECONDS    stereo float test signal with sharp attacks
  wavtool.py pad IN.wav OUT.wav SECONDS        the same audio after SECONDS of silence
  wavtool.py trim IN.wav OUT.wav SECONDS       the audio without its first SECONDS
  wavtool.py scale IN.wav OUT.wav FACTOR       every sample times FACTOR (a power of two: exact)
  wavtool.py split IN.wav DIR STEM             one mono float WAV per channel: STEM-0.wav, ...
  wavtool.py add-region SESSION.ardour RATE STEM-0.wav [STEM-1.wav ...]
  wavtool.py compare A.wav B.wav TOLERANCE     same shape, finite, equal within TOLERANCE
  wavtool.py differs A.wav B.wav AMOUNT        some sample differs by more than AMOUNT
"""

import math
import os
import random
import struct
import sys
import xml.etree.ElementTree as ET

WAVE_FORMAT_PCM = 1
WAVE_FORMAT_IEEE_FLOAT = 3
WAVE_FORMAT_EXTENSIBLE = 0xFFFE


def read_wav(path):
    """Returns (rate, channels as lists of floats). Reads PCM 16/24/32 and float 32/64."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == WAVE_FORMAT_EXTENSIBLE:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    if fmt is None or frames is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, channels, rate, bits = fmt
    width = bits // 8
    count = len(frames) // (width * channels)
    if tag == WAVE_FORMAT_IEEE_FLOAT and bits in (32, 64):
        values = struct.unpack_from("<%d%s" % (count * channels, "f" if bits == 32 else "d"), frames)
    elif tag == WAVE_FORMAT_PCM and bits in (16, 32):
        raw = struct.unpack_from("<%d%s" % (count * channels, "h" if bits == 16 else "i"), frames)
        scale = float(1 << (bits - 1))
        values = [v / scale for v in raw]
    elif tag == WAVE_FORMAT_PCM and bits == 24:
        values = []
        for i in range(count * channels):
            b = frames[i * 3:i * 3 + 3]
            values.append(int.from_bytes(b, "little", signed=True) / float(1 << 23))
    else:
        raise ValueError(f"{path}: unsupported sample format {tag}/{bits}")
    return rate, [list(values[c::channels]) for c in range(channels)]


def write_float_wav(path, rate, channels):
    frames = len(channels[0])
    n = len(channels)
    payload = struct.pack("<%df" % (frames * n), *[channels[c][i] for i in range(frames) for c in range(n)])
    fmt = struct.pack("<HHIIHH", WAVE_FORMAT_IEEE_FLOAT, n, rate, rate * n * 4, n * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(payload)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


def make_input(out, rate, seconds):
    """Kick-and-snare-like hits over a quiet pad, different in each channel, so the detector
    fires on every attack and the side part of the boost band has something to widen."""
    rng = random.Random(20240611)
    frames = int(rate * seconds)
    left, right = [0.0] * frames, [0.0] * frames
    for i in range(frames):
        t = i / rate
        pad = 0.05 * math.sin(2 * math.pi * 220 * t) + 0.03 * math.sin(2 * math.pi * 1850 * t + 0.3)
        left[i] = pad
        right[i] = 0.8 * pad + 0.02 * math.sin(2 * math.pi * 1190 * t)
    hit = int(rate * 0.25)
    for n, start in enumerate(range(int(rate * 0.1), frames, hit)):
        snare = n % 2 == 1
        for k in range(min(int(rate * 0.2), frames - start)):
            t = k / rate
            env = math.exp(-t * (35.0 if snare else 18.0))
            if snare:
                s = env * (0.5 * (rng.random() * 2 - 1) + 0.3 * math.sin(2 * math.pi * 1900 * t))
            else:
                s = env * 0.8 * math.sin(2 * math.pi * (60 + 120 * math.exp(-t * 30)) * t)
            left[start + k] += s
            right[start + k] += s * (0.7 if snare else 0.95)
    write_float_wav(out, rate, [left, right])


def pad(path, out, seconds):
    rate, channels = read_wav(path)
    silence = [0.0] * int(round(rate * seconds))
    write_float_wav(out, rate, [silence + c for c in channels])


def trim(path, out, seconds):
    rate, channels = read_wav(path)
    skip = int(round(rate * seconds))
    write_float_wav(out, rate, [c[skip:] for c in channels])


def scale(path, out, factor):
    rate, channels = read_wav(path)
    write_float_wav(out, rate, [[x * factor for x in c] for c in channels])


def split(path, folder, stem):
    rate, channels = read_wav(path)
    names = []
    for c, samples in enumerate(channels):
        name = f"{stem}-{c}.wav"
        write_float_wav(os.path.join(folder, name), rate, [samples])
        names.append(name)
    print(" ".join(names))


def add_region(session_file, rate, files):
    """The headless session tool cannot import audio, so the sources, a whole-file region with its
    fades switched off, and the session range are written straight into the saved session."""
    tree = ET.parse(session_file)
    root = tree.getroot()
    counter = int(root.get("id-counter"))

    def next_id():
        nonlocal counter
        counter += 1
        return str(counter)

    superclock_rate = int(root.find("TempoMap").get("superclocks-per-second"))
    frames = None
    sources = root.find("Sources")
    source_ids = []
    for path in files:
        file_rate, channels = read_wav(path)
        if file_rate != rate:
            raise ValueError(f"{path}: {file_rate} Hz, the session runs at {rate} Hz")
        frames = len(channels[0]) if frames is None else min(frames, len(channels[0]))
        sid = next_id()
        ET.SubElement(sources, "Source", {"name": os.path.basename(path), "type": "audio", "flags": "",
                                          "id": sid, "natural-position": "a0", "captured-for": "", "channel": "0",
                                          "origin": "", "gain": "1"})
        source_ids.append(sid)

    # Session times are superclock counts; a region's length is a duration at its position.
    end = "a%d" % (frames * superclock_rate // rate)
    region = {"name": "input", "id": next_id(), "type": "audio", "start": "a0", "length": end + "@a0",
              "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0", "automatic": "0",
              "whole-file": "0", "import": "0", "external": "0", "hidden": "0", "sync-position": "a0",
              "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
              "layering-index": "0", "envelope-active": "0",
              "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0",
              "fade-out-active": "0", "scale-amplitude": "1", "channels": str(len(files)),
              "first-edit": "nothing"}
    for c, sid in enumerate(source_ids):
        region["source-%d" % c] = sid
        region["master-source-%d" % c] = sid

    playlists = root.find("Playlists").findall("Playlist")
    if len(playlists) != 1:
        raise ValueError(f"expected the one track's playlist, found {len(playlists)}")
    ET.SubElement(playlists[0], "Region", region)

    locations = root.find("Locations")
    for old in list(locations):
        if "IsSessionRange" in old.get("flags", ""):
            locations.remove(old)
    ET.SubElement(locations, "Location", {"id": next_id(), "name": "session", "start": "a0", "end": end,
                                          "flags": "IsSessionRange", "locked": "0", "timestamp": "0",
                                          "cue": "0"})
    root.set("id-counter", str(counter))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)
    print(frames)


def compare(a_path, b_path, tolerance):
    """Either file may be the one under test: a non-finite sample on either side and any
    difference in rate, channels or length fail, whatever the order of the arguments."""
    rate_a, a = read_wav(a_path)
    rate_b, b = read_wav(b_path)
    shape_a = (rate_a, len(a), len(a[0]) if a else 0)
    shape_b = (rate_b, len(b), len(b[0]) if b else 0)
    if shape_a != shape_b:
        print("FAIL: %s is %d Hz x %d channels x %d frames, %s is %d Hz x %d channels x %d frames"
              % ((a_path,) + shape_a + (b_path,) + shape_b))
        return 1
    frames = shape_a[2]
    worst, where, energy = 0.0, (0, 0), 0.0
    for c in range(len(a)):
        for i in range(frames):
            x, y = a[c][i], b[c][i]
            d = abs(x - y) if math.isfinite(x) and math.isfinite(y) else math.inf
            energy += x * x if math.isfinite(x) else 0.0
            if d > worst:
                worst, where = d, (c, i)
    if energy == 0.0:
        print(f"FAIL: {a_path} is silent")
        return 1
    verdict = "ok" if worst <= tolerance else "FAIL"
    print(f"{verdict}: largest difference {worst:.3g} (channel {where[0]}, frame {where[1]}) over "
          f"{frames} frames, tolerance {tolerance:g}")
    return 0 if worst <= tolerance else 1


def differs(a_path, b_path, amount):
    _, a = read_wav(a_path)
    _, b = read_wav(b_path)
    largest = max(abs(x - y) for ca, cb in zip(a, b) for x, y in zip(ca, cb))
    verdict = "ok" if largest > amount else "FAIL"
    print(f"{verdict}: {a_path} and {b_path} differ by up to {largest:.3g} (wanted more than {amount:g})")
    return 0 if largest > amount else 1


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    command, args = argv[1], argv[2:]
    if command == "make-input" and len(args) == 3:
        make_input(args[0], int(args[1]), float(args[2]))
    elif command == "pad" and len(args) == 3:
        pad(args[0], args[1], float(args[2]))
    elif command == "trim" and len(args) == 3:
        trim(args[0], args[1], float(args[2]))
    elif command == "scale" and len(args) == 3:
        scale(args[0], args[1], float(args[2]))
    elif command == "split" and len(args) == 3:
        split(*args)
    elif command == "add-region" and len(args) >= 3:
        add_region(args[0], int(args[1]), args[2:])
    elif command == "compare" and len(args) == 3:
        return compare(args[0], args[1], float(args[2]))
    elif command == "differs" and len(args) == 3:
        return differs(args[0], args[1], float(args[2]))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
