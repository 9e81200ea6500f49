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

// A window as the server has it: its size, and its position on the screen.
struct ServerWindow
{
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The window and every window inside it, outermost first.
std::vector<ServerWindow> windowTree(unsigned long window);

// A click of the first mouse button at a point of the screen, as the server's input extension
// delivers a real one.
void clickOnScreen(int x, int y);

// The first button pressed at (x, y), moved by (dx, dy) in ten steps, released there.
void dragOnScreen(int x, int y, int dx, int dy);

// The pointer moved to (x, y), then the first button pressed there (down) or released: a drag in
// pieces, for a test that acts while the button is held.
void buttonOnScreen(int x, int y, bool down);
// The pointer moved to (x, y), the buttons as they are.
void moveOnScreen(int x, int y);

// One notch of the mouse wheel at (x, y), up or down.
void wheelOnScreen(int x, int y, bool up);

// A key pressed and released, by its X name ("space"), as the focused window receives it.
void typeKey(const char* keysym);

// Plays the desktop's settings daemon for as long as it lives: owns the XSETTINGS selection and
// publishes a window scaling factor, as GNOME and other desktops do for their scale setting.
class DesktopSettings
{
public:
    explicit DesktopSettings(int windowScalingFactor);
    ~DesktopSettings();
    void publish(int windowScalingFactor);

    DesktopSettings(const DesktopSettings&) = delete;
    DesktopSettings& operator=(const DesktopSettings&) = delete;

private:
    void* display = nullptr;
    unsigned long window = 0;
    unsigned serial = 0;
};
} // namespace tarvell::test
