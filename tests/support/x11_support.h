#pragma once

// X11 pieces for GUI tests, kept apart: the X headers' macros clash with C++ libraries.

#include <cstdint>
#include <vector>

namespace tarvell::test
{
// Lets the process survive the harmless X errors the framework raises without a window manager.
void prepareXlibForTests();

// The window's pixels as 0xRRGGBB, row by row; empty when the server gives nothing.
std::vector<std::uint32_t> readWindowPixels(unsigned long window, int width, int height);
} // namespace tarvell::test
