/*
 * Turns a BMP file into a finished page of pixels. readFile loads the bytes, decodeBmp24 checks
 * the headers and unpacks the rows top down, and drawPage copies glyph cells from that picture
 * into the caller's page. decodeBmp24 counts on the minimum of 54 bytes that readFile sets.
 * Callers own the buffers they get from readFile, decodeBmp24 and firstLine; drawPage frees its
 * own first line.
 */
#include "floor_page.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int floorFail(const char* program, const char* what)
{
    fprintf(stderr, "%s: %s\n", program, what);
    return 2;
}

/* The top byte is widened first because 0x80 or more shifted by 24 would not fit an int. */
uint32_t bmpField(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24; }

unsigned char* readFile(const char* path, size_t* size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < 54) {
        if (fd >= 0) close(fd);
        return NULL;
    }
    unsigned char* bytes = malloc((size_t)info.st_size);
    size_t got = 0;
    /* Carries on after a short read and stops at an error or the end of the file, with *size
       telling how much arrived. */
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
int decodeBmp24(const unsigned char* bytes, size_t size, struct Picture* picture)
{
    if (bytes[0] != 'B' || bytes[1] != 'M' || bmpField(bytes + 14) < 40) return 0;
    uint32_t offset = bmpField(bytes + 10);
    int32_t width = (int32_t)bmpField(bytes + 18);
    int32_t height = (int32_t)bmpField(bytes + 22);
    if ((bytes[28] | bytes[29] << 8) != 24 || bmpField(bytes + 30) != 0 || width <= 0 || height <= 0) return 0;
    /* Rounds up to a multiple of 4: 5 pixels are 15 bytes, stored as 16. */
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    /* Dividing avoids a product of height and stride that could overflow, and the first test keeps
       the subtraction from wrapping. */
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

char* firstLine(const char* path)
{
    static const char prefix[] = "Load: ";
    /* sizeof prefix counts its terminator, which leaves room for the one strcpy writes. */
    char* first = malloc(sizeof prefix + strlen(path));
    if (!first) return NULL;
    memcpy(first, prefix, sizeof prefix - 1);
    strcpy(first + sizeof prefix - 1, path);
    return first;
}

const char* pageLine(int line, const char* first)
{
    static const char* const lines[pageLines] = {
        "Load: ",
        "Hello World ! 0123456789",
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
        "`abcdefghijklmnopqrstuvwxyz{|}~ ",
        "Push any key to exit.",
    };
    return line == 0 && first ? first : lines[line];
}

int lineTop(int line, int cellHeight) { return line * (cellHeight + 1); }

/* One line at (0, top): codes below 32 take no room, codes past 127 take a
 * cell's width and draw nothing, every other code copies its cell with
 * magenta left out, clipped to the page. */
static void drawLine(const struct Picture* sheet, uint32_t* page, int top, const char* text)
{
    const int cellWidth = sheet->width / 16;
    const int cellHeight = sheet->height / 6;
    int pen = 0;
    /* Read as unsigned, so that codes past 127 do not turn negative and get skipped with those
       below 32. */
    for (const unsigned char* code = (const unsigned char*)text; *code && pen < pageWidth; ++code) {
        if (*code < 32) continue;
        if (*code < 128) {
            /* 'A' is 65, so cell 33: row 2, column 1 of the grid, both counted from 0. */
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

void drawPage(const struct Picture* sheet, uint32_t* page, const char* path)
{
    char* first = firstLine(path);
    /* Stopping at the page's foot keeps the row count in drawLine positive. With cells 256 high
       the tops are 0, 257 and 514, so only two lines are drawn. */
    for (int line = 0; line < pageLines && lineTop(line, sheet->height / 6) < pageHeight; ++line)
        drawLine(sheet, page, lineTop(line, sheet->height / 6), pageLine(line, first));
    free(first);
}
