/* The least a program can do to show the specimen page from a sheet, and so
 * the floor the window bench measures the viewer against:
 *
 *   page_floor SHEET.bmp
 *
 * It does the same work the viewer must do, and nothing more: reads the
 * 24-bit bottom-up BMP with one read, decodes it into a 32-bit picture, draws
 * the five lines with the same keyed copy (cells of 16 x 6 codes from 32,
 * magenta skipped, lines one cell height plus one pixel apart) into a
 * 640 x 480 page, makes the window and puts the page once, on the first
 * Expose. It is written in C and links libX11 alone: no threads, no C++
 * runtime, no MIT-SHM set-up, no atom or sync round trip beyond the two atoms
 * the close button needs, and no teardown on the way out (the server frees
 * the window and everything else when the connection closes). What the load
 * took is handed back once the page is sent, while nobody waits, so the exit
 * does not pay to unmap it either. A viewer doing the same work cannot start,
 * show or end in less, so whatever it takes beyond this program is overhead.
 *
 * Any BMP but an uncompressed 24-bit bottom-up one, or a display that is not
 * 24-bit 0xRRGGBB TrueColor, ends it with status 2: it is a yardstick for the
 * bench's own sheets, not a viewer.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { pageWidth = 640, pageHeight = 480, magenta = 0xFF00FF };

struct Picture {
    int width;
    int height;
    uint32_t* pixels; /* 0x00RRGGBB, rows top to bottom */
};

static int fail(const char* program, const char* what)
{
    fprintf(stderr, "%s: %s\n", program, what);
    return 2;
}

static uint32_t field(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24; }

/* The whole file in one buffer: a single read is the cheapest way in. */
static unsigned char* readFile(const char* path, size_t* size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < 54) {
        if (fd >= 0) close(fd);
        return NULL;
    }
    unsigned char* bytes = malloc((size_t)info.st_size);
    size_t got = 0;
    while (bytes && got < (size_t)info.st_size) {
        ssize_t part = read(fd, bytes + got, (size_t)info.st_size - got);
        if (part <= 0) break;
        got += (size_t)part;
    }
    close(fd);
    *size = got;
    return bytes;
}

/* BGR rows, bottom row first, each padded to 4 bytes. */
static int decodeBmp24(const unsigned char* bytes, size_t size, struct Picture* picture)
{
    if (bytes[0] != 'B' || bytes[1] != 'M' || field(bytes + 14) < 40) return 0;
    uint32_t offset = field(bytes + 10);
    int32_t width = (int32_t)field(bytes + 18);
    int32_t height = (int32_t)field(bytes + 22);
    if ((bytes[28] | bytes[29] << 8) != 24 || field(bytes + 30) != 0 || width <= 0 || height <= 0) return 0;
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    if (offset > size || (size - offset) / stride < (size_t)height) return 0;
    picture->width = width;
    picture->height = height;
    picture->pixels = malloc((size_t)width * (size_t)height * 4);
    if (!picture->pixels) return 0;
    for (int32_t y = 0; y < height; ++y) {
        const unsigned char* from = bytes + offset + (size_t)(height - 1 - y) * stride;
        uint32_t* to = picture->pixels + (size_t)y * (size_t)width;
        for (int32_t x = 0; x < width; ++x, from += 3) to[x] = from[0] | from[1] << 8 | (uint32_t)from[2] << 16;
    }
    return 1;
}

/* One line at (0, top): codes below 32 take no room, codes past 127 take a
 * cell's width and draw nothing, every other code copies its cell with
 * magenta left out, clipped to the page. */
static void drawLine(const struct Picture* sheet, uint32_t* page, int top, const char* text)
{
    const int cellWidth = sheet->width / 16;
    const int cellHeight = sheet->height / 6;
    int pen = 0;
    for (const unsigned char* code = (const unsigned char*)text; *code && pen < pageWidth; ++code) {
        if (*code < 32) continue;
        if (*code < 128) {
            const int cell = *code - 32;
            const uint32_t* from = sheet->pixels + (size_t)(cell / 16 * cellHeight) * (size_t)sheet->width +
                                   (size_t)(cell % 16 * cellWidth);
            const int columns = pen + cellWidth > pageWidth ? pageWidth - pen : cellWidth;
            const int rows = top + cellHeight > pageHeight ? pageHeight - top : cellHeight;
            for (int y = 0; y < rows; ++y) {
                const uint32_t* source = from + (size_t)y * (size_t)sheet->width;
                uint32_t* target = page + (size_t)(top + y) * pageWidth + pen;
                for (int x = 0; x < columns; ++x)
                    if (source[x] != magenta) target[x] = source[x];
            }
        }
        pen += cellWidth;
    }
}

static void drawPage(const struct Picture* sheet, uint32_t* page, const char* path)
{
    static const char prefix[] = "Load: ";
    char* first = malloc(sizeof prefix + strlen(path));
    if (first) {
        memcpy(first, prefix, sizeof prefix - 1);
        strcpy(first + sizeof prefix - 1, path);
    }
    const char* lines[] = {
        first ? first : prefix,
        "Hello World ! 0123456789",
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
        "`abcdefghijklmnopqrstuvwxyz{|}~ ",
        "Push any key to exit.",
    };
    const int lineStep = sheet->height / 6 + 1;
    for (int line = 0; line < 5 && line * lineStep < pageHeight; ++line)
        drawLine(sheet, page, line * lineStep, lines[line]);
    free(first);
}

int main(int argc, char** argv)
{
    if (argc < 2) return fail(argv[0], "usage: page_floor SHEET.bmp");
    size_t size = 0;
    unsigned char* bytes = readFile(argv[1], &size);
    struct Picture sheet = {0, 0, NULL};
    if (!bytes || !decodeBmp24(bytes, size, &sheet)) return fail(argv[0], "not a 24-bit bottom-up BMP");
    /* A page fresh from calloc is already the black the viewer's screen starts as. */
    uint32_t* page = calloc((size_t)pageWidth * pageHeight, 4);
    if (!page) return fail(argv[0], "out of memory");
    drawPage(&sheet, page, argv[1]);

    Display* display = XOpenDisplay(NULL);
    if (!display) return fail(argv[0], "cannot open the display");
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (DefaultDepth(display, screen) != 24 || visual->red_mask != 0xFF0000 || visual->blue_mask != 0xFF)
        return fail(argv[0], "needs a 24-bit 0xRRGGBB TrueColor screen");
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
    XStoreName(display, window, "page_floor");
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
            free(page);
            free(sheet.pixels);
            free(bytes);
        } else if (event.type == KeyPress || (event.type == ClientMessage && event.xclient.message_type == atoms[0] &&
                                              (Atom)event.xclient.data.l[0] == atoms[1])) {
            return 0;
        }
    }
}
