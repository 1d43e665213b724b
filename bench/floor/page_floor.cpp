// The least a program can do to show the specimen page: read the finished
// page's pixels from a file, put them to a plain Xlib window once, and wait
// for a key or the close button. No threads, no decoding, no drawing; the
// window bench measures the viewer against this.
//
//   page_floor PAGE.raw
//
// PAGE.raw holds 640 x 480 pixels, 0x00RRGGBB each in the machine's byte
// order, rows top to bottom: exactly what a 24-bit TrueColor ZPixmap with
// 32 bits a pixel wants, so the XImage wraps the bytes as they are.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int pageWidth = 640;
constexpr int pageHeight = 480;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s PAGE.raw\n", argv[0]);
        return 2;
    }
    std::vector<char> page(static_cast<std::size_t>(pageWidth) * pageHeight * 4);
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file || std::fread(page.data(), 1, page.size(), file) != page.size()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    std::fclose(file);

    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    int screenNumber = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screenNumber);
    if (DefaultDepth(display, screenNumber) != 24 || visual->red_mask != 0xFF0000) {
        std::fprintf(stderr, "%s: needs a 24-bit 0xRRGGBB TrueColor screen\n", argv[0]);
        return 2;
    }

    int x = (DisplayWidth(display, screenNumber) - pageWidth) / 2;
    int y = (DisplayHeight(display, screenNumber) - pageHeight) / 2;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, pageWidth, pageHeight, 0,
                                        BlackPixel(display, screenNumber), BlackPixel(display, screenNumber));
    XSelectInput(display, window, ExposureMask | KeyPressMask);
    Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &wmDeleteWindow, 1);
    XStoreName(display, window, "page_floor");
    XMapWindow(display, window);

    XImage* image = XCreateImage(display, visual, 24, ZPixmap, 0, page.data(), pageWidth, pageHeight, 32, 0);
    GC gc = DefaultGC(display, screenNumber);
    bool shown = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        const bool closeAsked = event.type == ClientMessage && event.xclient.message_type == wmProtocols &&
                                static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow;
        if (event.type == Expose && !shown) {
            XPutImage(display, window, gc, image, 0, 0, 0, 0, pageWidth, pageHeight);
            XFlush(display);
            shown = true;
        } else if (event.type == KeyPress || closeAsked) {
            break;
        }
    }
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
