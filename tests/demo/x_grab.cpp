// x_grab WINDOW MIN_COLOURS MIN_LIT_PERCENT
//
// Reads what an X window shows (from the X server, as the user sees it) and
// tells whether it holds a picture: prints its size, the number of distinct
// colours and the share of pixels that are not black. Exits 0 when there
// are at least MIN_COLOURS colours and MIN_LIT_PERCENT per cent of the
// pixels are lit, 1 when the window is blank, 2 when it cannot be read.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool gXError = false;

int OnXError(Display* display, XErrorEvent* event)
{
    char text[256];
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "x_grab: X error: %s\n", text);
    gXError = true;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: x_grab WINDOW MIN_COLOURS MIN_LIT_PERCENT\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const long minColours = std::strtol(argv[2], nullptr, 10);
    const double minLitPercent = std::strtod(argv[3], nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_grab: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(OnXError);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || gXError) {
        std::fprintf(stderr, "x_grab: no window %s\n", argv[1]);
        XCloseDisplay(display);
        return 2;
    }
    if (attributes.map_state != IsViewable) {
        std::fprintf(stderr, "x_grab: window %s is not shown\n", argv[1]);
        XCloseDisplay(display);
        return 2;
    }
    // The window's area of the screen, as the server shows it.
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, attributes.root, x, y, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr || gXError) {
        std::fprintf(stderr, "x_grab: cannot read the window's pixels\n");
        XCloseDisplay(display);
        return 2;
    }
    std::vector<bool> seen(1u << 24, false);
    long colours = 0;
    long lit = 0;
    for (int row = 0; row < image->height; ++row) {
        for (int column = 0; column < image->width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row) & 0xFFFFFFu;
            if (!seen[pixel]) {
                seen[pixel] = true;
                ++colours;
            }
            lit += pixel != 0 ? 1 : 0;
        }
    }
    const long pixels = static_cast<long>(image->width) * image->height;
    const double litPercent = pixels > 0 ? 100.0 * static_cast<double>(lit) / static_cast<double>(pixels) : 0.0;
    std::printf("%dx%d, %ld colours, %.1f%% lit\n", image->width, image->height, colours, litPercent);
    XDestroyImage(image);
    XCloseDisplay(display);
    return colours >= minColours && litPercent >= minLitPercent ? 0 : 1;
}
