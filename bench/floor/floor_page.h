/* What every floor shares: the 24-bit sheet read and decoded, and the
 * specimen page drawn from it with the viewer's keyed copy. Plain C, no
 * allocation beyond the sheet, the picture and the page's first line. */
#ifndef FLOOR_PAGE_H
#define FLOOR_PAGE_H

#include <stddef.h>
#include <stdint.h>

enum { pageWidth = 640, pageHeight = 480, magenta = 0xFF00FF, pageLines = 5 };

struct Picture {
    int width;
    int height;
    uint32_t* pixels; /* 0x00RRGGBB, rows top to bottom */
};

/* Says "PROGRAM: WHAT" on standard error; returns 2, the floors' status
 * for anything they were not made for. */
int floorFail(const char* program, const char* what);

/* A little-endian 32-bit field of a BMP header. */
uint32_t bmpField(const unsigned char* at);

/* The whole file in one malloc'd buffer, with one read; NULL if it cannot be
 * read or is shorter than a BMP header. */
unsigned char* readFile(const char* path, size_t* size);

/* An uncompressed 24-bit bottom-up BMP into a 32-bit picture; 0 for any
 * other form. */
int decodeBmp24(const unsigned char* bytes, size_t size, struct Picture* picture);

/* The page's first line, "Load: " and the path, malloc'd; NULL when out of
 * memory. The other four lines follow it in pageLine. */
char* firstLine(const char* path);

/* Line 0..4 of the page, given its first line (NULL stands for "Load: "). */
const char* pageLine(int line, const char* first);

/* Where each line starts, in page rows: one cell height plus one apart. */
int lineTop(int line, int cellHeight);

/* The page's five lines from the sheet's cells into page (640 x 480,
 * 0x00RRGGBB, black where nothing is drawn), magenta left out. */
void drawPage(const struct Picture* sheet, uint32_t* page, const char* path);

/* Opens a 640 x 480 window, puts page on its first Expose, then calls
 * sent(load) and frees page; returns 0 on a key or the close button, 2 when
 * the display cannot be opened or is not 24-bit 0xRRGGBB TrueColor. The
 * window is named program. */
int showPageX11(const char* program, uint32_t* page, void (*sent)(void* load), void* load);

#endif
