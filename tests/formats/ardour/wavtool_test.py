#!/usr/bin/env python3
"""wavtool.py compare rejects a render that is not the reference, whichever side it is given on."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wavtool  # noqa: E402

FRAMES = 1000
REFERENCE = [[math.sin(i * 0.01) * 0.5 for i in range(FRAMES)], [math.cos(i * 0.01) * 0.5 for i in range(FRAMES)]]


def with_sample(value, channel, frame):
    channels = [list(c) for c in REFERENCE]
    channels[channel][frame] = value
    return channels


# (name, render, rate, whether compare at tolerance 0 must accept it)
CASES = [
    ("identical", REFERENCE, 48000, True),
    ("all not-a-number", [[math.nan] * FRAMES] * 2, 48000, False),
    ("one infinity", with_sample(math.inf, 1, 500), 48000, False),
    ("one sample off by 1e-6", with_sample(REFERENCE[0][7] + 1e-6, 0, 7), 48000, False),
    ("ten frames", [c[:10] for c in REFERENCE], 48000, False),
    ("one frame longer", [c + [0.0] for c in REFERENCE], 48000, False),
    ("one channel", REFERENCE[:1], 48000, False),
    ("another rate", REFERENCE, 44100, False),
]


class Compare(unittest.TestCase):
    def test_cases_either_way_round(self):
        with tempfile.TemporaryDirectory() as work:
            reference = os.path.join(work, "reference.wav")
            wavtool.write_float_wav(reference, 48000, REFERENCE)
            for name, render, rate, accepted in CASES:
                path = os.path.join(work, "render.wav")
                wavtool.write_float_wav(path, rate, render)
                for order in ((path, reference), (reference, path)):
                    with self.subTest(case=name, first=os.path.basename(order[0])):
                        result = subprocess.run([sys.executable, os.path.join(HERE, "wavtool.py"), "compare",
                                                 *order, "0"], capture_output=True, text=True)
                        self.assertEqual(result.returncode == 0, accepted, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
