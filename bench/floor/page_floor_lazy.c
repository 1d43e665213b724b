/* The least a program can do to show the specimen page from a sheet while
 * reading no more of the sheet than the page draws, and so the floor for a
 * viewer that leaves a large sheet in its file:
 *
 *   page_floor_lazy SHEET.bmp
 *
 * As page_floor, but the picture is never read whole: after the 54 bytes of
 * the headers, each glyph's visible rows are read straight from the file,
 * just the columns the page shows, one positioned read a row, and copied
 * into the 640 x 480 page with magenta left out. Nothing of the sheet is
 * kept; a glyph drawn twice is read twice. The memory it touches is the
 * page and one row, whatever the sheet's size. Plain C, libX11 alone, no
 * threads, no teardown.
 *
 * Any BMP but an uncompressed 24-bit bottom-up one, or a display that is not
 * 24-bit 0xRRGGBB TrueColor, ends it with status 2.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { pageWidth = 640, pageHeight = 480, magenta = 0xFF00FF };

struct Sheet {
    int file;
    int width;
    int height;
    uint32_t offset; /* of the pixel data */
    size_t stride;   /* bytes a stored row, padded to 4 */
};

static int fail(const char* program, const char* what)
{
    fprintf(stderr, "%s: %s\n", program, what);
    return 2;
}

static uint32_t field(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24; }

static int openSheet(const char* path, struct Sheet* sheet)
{
    unsigned char head[54];
    sheet->file = open(path, O_RDONLY | O_CLOEXEC);
    if (sheet->file < 0 || pread(sheet->file, head, sizeof head, 0) != (ssize_t)sizeof head) return 0;
    if (head[0] != 'B' || head[1] != 'M' || field(head + 14) < 40) return 0;
    sheet->offset = field(head + 10);
    sheet->width = (int32_t)field(head + 18);
    sheet->height = (int32_t)field(head + 22);
    if ((head[28] | head[29] << 8) != 24 || field(head + 30) != 0 || sheet->width <= 0 || sheet->height <= 0) return 0;
    sheet->stride = ((size_t)sheet->width * 3 + 3) & ~(size_t)3;
    return 1;
}

/* One line at (0, top), as page_floor draws it, each visible row of a cell
 * read from the file as it is copied. */
static void drawLine(const struct Sheet* sheet, uint32_t* page, int top, const char* text)
{
    const int cellWidth = sheet->width / 16;
    const int cellHeight = sheet->height / 6;
    unsigned char row[pageWidth * 3];
    int pen = 0;
    for (const unsigned char* code = (const unsigned char*)text; *code && pen < pageWidth; ++code) {
        if (*code < 32) continue;
        if (*code < 128) {
            const int cell = *code - 32;
            const int left = cell % 16 * cellWidth;
            const int firstRow = cell / 16 * cellHeight;
            const int columns = pen + cellWidth > pageWidth ? pageWidth - pen : cellWidth;
            const int rows = top + cellHeight > pageHeight ? pageHeight - top : cellHeight;
            for (int y = 0; y < rows; ++y) {
                const off_t at = (off_t)sheet->offset +
                                 (off_t)(sheet->height - 1 - (firstRow + y)) * (off_t)sheet->stride + (off_t)left * 3;
                if (pread(sheet->file, row, (size_t)columns * 3, at) != (ssize_t)columns * 3) continue;
                uint32_t* target = page + (size_t)(top + y) * pageWidth + pen;
                const unsigned char* from = row;
                for (int x = 0; x < columns; ++x, from += 3) {
                    const uint32_t colour = from[0] | from[1] << 8 | (uint32_t)from[2] << 16;
                    if (colour != magenta) target[x] = colour;
                }
            }
        }
        pen += cellWidth;
    }
}

static void drawPage(const struct Sheet* sheet, uint32_t* page, const char* path)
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
    if (argc < 2) return fail(argv[0], "usage: page_floor_lazy SHEET.bmp");
    struct Sheet sheet;
    if (!openSheet(argv[1], &sheet)) return fail(argv[0], "not a 24-bit bottom-up BMP");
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
    char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW"};
    Atom atoms[2];
    XInternAtoms(display, names, 2, False, atoms);
    XChangeProperty(display, window, atoms[0], XA_ATOM, 32, PropModeReplace, (unsigned char*)&atoms[1], 1);
    XStoreName(display, window, "page_floor_lazy");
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
            free(page);
        } else if (event.type == KeyPress || (event.type == ClientMessage && event.xclient.message_type == atoms[0] &&
                                              (Atom)event.xclient.data.l[0] == atoms[1])) {
            return 0;
        }
    }
}
