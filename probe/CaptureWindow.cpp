/*
 * Hosts a plug-in's view in a redirected off-screen window and copies its pixels out as packed
 * RGB. create() opens a separate X connection, which the object owns with the window until
 * destruction. targetRect() chooses the area, and both targetSize() and capture() use it, so the
 * reported size and the image follow one rule. The owner must keep draining events from this
 * connection while the view runs, since nothing here does so by itself.
 */
#include "CaptureWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <algorithm>

namespace ondrel::probe {

namespace {

// A plug-in's stray request (a window it destroyed, a property it guessed)
// must not end the probe through Xlib's default handler.
int captureIgnoreXError(Display*, XErrorEvent*)
{
    // With errors swallowed, a failed request shows only in what its call returns, such as a null
    // image.
    return 0;
}

int captureShiftOf(unsigned long mask)
{
    // Counts the zero bits below the mask: 0xff00 gives 8. The zero test ends the loop for an
    // empty mask.
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::uint8_t captureChannel(unsigned long pixel, unsigned long mask)
{
    // An empty mask would make the divisor below zero.
    if (mask == 0)
        return 0;
    // Scales a channel of any width to 0..255. For mask 0xf800 the shift is 11 and top is 31, so a
    // field of 16 becomes 16 * 255 / 31 = 131.
    const unsigned long value = (pixel & mask) >> captureShiftOf(mask);
    const unsigned long top = mask >> captureShiftOf(mask);
    return static_cast<std::uint8_t>(value * 255 / top);
}

} // namespace

bool RgbImage::uniform() const
{
    // An image without one whole pixel counts as uniform.
    if (rgb.size() < 3)
        return true;
    for (std::size_t i = 3; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2])
            return false;
    return true;
}

std::unique_ptr<CaptureWindow> CaptureWindow::create(int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    // Naming a window's pixmap needs Composite 0.2. The query passes in the version wanted and
    // gets back the one the server offers.
    if (!XCompositeQueryExtension(display, &eventBase, &errorBase) ||
        !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) {
        XCloseDisplay(display);
        return nullptr;
    }
    // Xlib keeps one handler per process, so this also covers connections the plug-in opens.
    XSetErrorHandler(captureIgnoreXError);
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    // The window manager leaves such a window alone, so it stays at the position given.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = StructureNotifyMask;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), -20000, -20000, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    if (window == 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    // Redirected before it is mapped, so it never reaches the screen. Manual mode leaves the
    // painting to a compositor.
    XCompositeRedirectWindow(display, window, CompositeRedirectManual);
    XMapWindow(display, window);
    // Waits until the server has handled these requests, because the plug-in may use the window id
    // from another connection.
    XSync(display, False);
    return std::unique_ptr<CaptureWindow>(new CaptureWindow(display, window));
}

CaptureWindow::~CaptureWindow()
{
    // The window needs the open connection, so it goes first.
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void CaptureWindow::resize(int width, int height)
{
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

int CaptureWindow::connectionFd() const
{
    return ConnectionNumber(display_);
}

void CaptureWindow::drainEvents(void* window)
{
    // The untyped parameter fits the callback of RunLoop::runUntil; the context passed there must
    // be a CaptureWindow.
    Display* display = static_cast<CaptureWindow*>(window)->display_;
    // XNextEvent blocks on an empty queue, so it is called only while events are pending. The
    // events are thrown away.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

void CaptureWindow::targetRect(int& x, int& y, int& width, int& height) const
{
    XWindowAttributes top{};
    XGetWindowAttributes(display_, window_, &top);
    // The whole window is the answer unless a child's attributes can be read below.
    x = 0;
    y = 0;
    width = top.width;
    height = top.height;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window_, &root, &parent, &children, &count) == 0)
        return;
    if (count > 0) {
        // The stacking order lists the lowest child first: the first one the
        // plug-in added.
        XWindowAttributes child{};
        if (XGetWindowAttributes(display_, children[0], &child) != 0) {
            // Both edges are clamped before subtracting. In an 800 wide window, a child at -10
            // with width 500 gives x 0 and width 490; one at 900 gives width 0, which capture()
            // refuses.
            const int left = std::clamp(child.x, 0, top.width);
            const int upper = std::clamp(child.y, 0, top.height);
            x = left;
            y = upper;
            width = std::clamp(child.x + child.width, 0, top.width) - left;
            height = std::clamp(child.y + child.height, 0, top.height) - upper;
        }
    }
    if (children != nullptr)
        XFree(children);
}

void CaptureWindow::targetSize(int& width, int& height) const
{
    int x = 0, y = 0;
    targetRect(x, y, width, height);
}

bool CaptureWindow::capture(RgbImage& out) const
{
    XSync(display_, False);
    int x = 0, y = 0, width = 0, height = 0;
    targetRect(x, y, width, height);
    if (width <= 0 || height <= 0)
        return false;
    XWindowAttributes top{};
    XGetWindowAttributes(display_, window_, &top);
    // Named anew for each capture, since a resize gives the window a new pixmap. The window has no
    // border, so its coordinates are also the pixmap's.
    const Pixmap pixmap = XCompositeNameWindowPixmap(display_, window_);
    XSync(display_, False);
    XImage* image = XGetImage(display_, pixmap, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    // The image is already a copy on the client's side, so the pixmap can go whether or not it
    // succeeded.
    XFreePixmap(display_, pixmap);
    if (image == nullptr)
        return false;
    // A pixmap has no visual, so the colour masks come from the window. The caller's image is
    // untouched until this point.
    const Visual* visual = top.visual;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::uint8_t* p = out.rgb.data();
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            *p++ = captureChannel(pixel, visual->red_mask);
            *p++ = captureChannel(pixel, visual->green_mask);
            *p++ = captureChannel(pixel, visual->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

} // namespace ondrel::probe
