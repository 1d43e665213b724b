/* The window part every X11 floor shares: the least libX11 can do to show a
 * finished page and end on a key or the close button. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>

#include "floor_page.h"

int showPageX11(const char* program, uint32_t* page, void (*sent)(void* load), void* load)
{
    Display* display = XOpenDisplay(NULL);
    if (!display) return floorFail(program, "cannot open the display");
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (DefaultDepth(display, screen) != 24 || visual->red_mask != 0xFF0000 || visual->blue_mask != 0xFF)
        return floorFail(program, "needs a 24-bit 0xRRGGBB TrueColor screen");
    const unsigned long black = BlackPixel(display, screen);
    Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, pageWidth, pageHeight, 0, black, black);
    XSelectInput(display, window, ExposureMask | KeyPressMask);
    /* Both atoms in one round trip; the property is what XSetWMProtocols
     * would write, without its own look-up of WM_PROTOCOLS. */
    char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW"};
    Atom atoms[2];
    XInternAtoms(display, names, 2, False, atoms);
    XChangeProperty(display, window, atoms[0], XA_ATOM, 32, PropModeReplace, (unsigned char*)&atoms[1], 1);
    XStoreName(display, window, program);
    XMapWindow(display, window);

    XImage* image = XCreateImage(display, visual, 24, ZPixmap, 0, (char*)page, pageWidth, pageHeight, 32, 0);
    int shown = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && !shown) {
            XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, pageWidth, pageHeight);
            XFlush(display);
            shown = 1;
            /* Sent: nothing of the load is needed any more. */
            if (sent) sent(load);
            free(page);
        } else if (event.type == KeyPress || (event.type == ClientMessage && event.xclient.message_type == atoms[0] &&
                                              (Atom)event.xclient.data.l[0] == atoms[1])) {
            return 0;
        }
    }
}
