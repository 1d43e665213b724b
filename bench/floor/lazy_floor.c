/* The least a program can do to show the specimen page while reading only
 * the pixels the page draws, and so the floor the window bench sets the
 * viewer's peak memory against:
 *
 *   lazy_floor SHEET.bmp
 *
 * It reads the 24-bit bottom-up BMP's header, then for every line of the
 * page each run of characters whose cells lie side by side in the sheet, one
 * row of the visible part at a time, straight from the file with pread into
 * one row buffer, and keys the row into the page (magenta left out, cells
 * clipped to the page as the viewer clips them). No picture of the sheet is
 * ever made; the page is the one large buffer. The window part is
 * page_floor's (floor_x11.c). Plain C, libX11 alone, no threads.
 *
 * Any BMP but an uncompressed 24-bit bottom-up one ends it with status 2.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "floor_page.h"

struct Sheet {
    int fd;
    int width;
    int height;
    uint32_t offset;
    size_t stride;
};

static int openSheet(const char* path, struct Sheet* sheet)
{
    unsigned char header[54];
    sheet->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (sheet->fd < 0 || pread(sheet->fd, header, sizeof header, 0) != (ssize_t)sizeof header) return 0;
    if (header[0] != 'B' || header[1] != 'M' || bmpField(header + 14) < 40) return 0;
    int32_t width = (int32_t)bmpField(header + 18);
    int32_t height = (int32_t)bmpField(header + 22);
    if ((header[28] | header[29] << 8) != 24 || bmpField(header + 30) != 0 || width < 16 || height < 6) return 0;
    sheet->width = width;
    sheet->height = height;
    sheet->offset = bmpField(header + 10);
    sheet->stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    return 1;
}

/* Row y (top down) of the sheet, columns [left, left + count), keyed into target. */
static int copyRow(const struct Sheet* sheet, int y, int left, int count, uint32_t* target)
{
    unsigned char row[pageWidth * 3];
    off_t at = (off_t)sheet->offset + (off_t)(sheet->height - 1 - y) * (off_t)sheet->stride + (off_t)left * 3;
    if (pread(sheet->fd, row, (size_t)count * 3, at) != (ssize_t)count * 3) return 0;
    for (int x = 0; x < count; ++x) {
        const uint32_t pixel = row[x * 3] | row[x * 3 + 1] << 8 | (uint32_t)row[x * 3 + 2] << 16;
        if (pixel != magenta) target[x] = pixel;
    }
    return 1;
}

/* One line at (0, top), as drawPage draws it, each run of neighbouring cells
 * (codes one apart in the same row of 16) read together. */
static int drawLine(const struct Sheet* sheet, uint32_t* page, int top, const unsigned char* text)
{
    const int cellWidth = sheet->width / 16;
    const int cellHeight = sheet->height / 6;
    const int rows = top + cellHeight > pageHeight ? pageHeight - top : cellHeight;
    int pen = 0;
    while (*text && pen < pageWidth) {
        if (*text < 32) {
            ++text;
            continue;
        }
        if (*text >= 128) {
            ++text;
            pen += cellWidth;
            continue;
        }
        const int cell = *text - 32;
        int run = 1;
        while (text[run] >= 32 && text[run] < 128 && text[run] == text[0] + run && (cell + run) % 16 != 0 &&
               pen + run * cellWidth < pageWidth)
            ++run;
        const int columns = pen + run * cellWidth > pageWidth ? pageWidth - pen : run * cellWidth;
        for (int y = 0; y < rows; ++y)
            if (!copyRow(sheet, cell / 16 * cellHeight + y, cell % 16 * cellWidth, columns,
                         page + (size_t)(top + y) * pageWidth + pen))
                return 0;
        text += run;
        pen += run * cellWidth;
    }
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 2) return floorFail(argv[0], "usage: lazy_floor SHEET.bmp");
    struct Sheet sheet;
    if (!openSheet(argv[1], &sheet)) return floorFail(argv[0], "not a 24-bit bottom-up BMP");
    uint32_t* page = calloc((size_t)pageWidth * pageHeight, 4);
    char* first = firstLine(argv[1]);
    if (!page || !first) return floorFail(argv[0], "out of memory");
    const int cellHeight = sheet.height / 6;
    for (int line = 0; line < pageLines && lineTop(line, cellHeight) < pageHeight; ++line)
        if (!drawLine(&sheet, page, lineTop(line, cellHeight), (const unsigned char*)pageLine(line, first)))
            return floorFail(argv[0], "the sheet ends early");
    free(first);
    close(sheet.fd);
    return showPageX11("lazy_floor", page, NULL, NULL);
}
