#pragma once
// An X11 window that holds a plug-in's editor without showing it: borderless,
// override-redirect, placed far outside every screen and redirected with the
// Composite extension, so the server keeps its contents in a pixmap that no
// compositor ever paints.

#include <cstdint>
#include <memory>
#include <vector>

typedef struct _XDisplay Display;

namespace ondrel::probe {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // rows of width * 3 bytes, top down

    // True when every pixel's red, green and blue equal the first pixel's.
    bool uniform() const;
};

class CaptureWindow {
public:
    // Null without a display or without the Composite extension.
    static std::unique_ptr<CaptureWindow> create(int width, int height);
    ~CaptureWindow();
    CaptureWindow(const CaptureWindow&) = delete;
    CaptureWindow& operator=(const CaptureWindow&) = delete;

    unsigned long windowId() const { return window_; }
    void resize(int width, int height);
    // The probe's own connection, pumped beside the plug-in's run loop.
    int connectionFd() const;
    static void drainEvents(void* window);

    // The size of what a capture takes: the plug-in's first child window
    // (clipped to the window) when it has added one, else the window.
    void targetSize(int& width, int& height) const;
    // The target's pixels from the window's composite pixmap; false when the
    // server gives no image.
    bool capture(RgbImage& out) const;

private:
    CaptureWindow(Display* display, unsigned long window) : display_(display), window_(window) {}
    void targetRect(int& x, int& y, int& width, int& height) const;
    Display* display_;
    unsigned long window_;
};

} // namespace ondrel::probe
