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
#include <stdlib.h>

#include "floor_page.h"

struct Load {
    unsigned char* bytes;
    struct Picture sheet;
};

static void release(void* data)
{
    struct Load* load = data;
    free(load->sheet.pixels);
    free(load->bytes);
}

int main(int argc, char** argv)
{
    if (argc < 2) return floorFail(argv[0], "usage: page_floor SHEET.bmp");
    struct Load load = {NULL, {0, 0, NULL}};
    size_t size = 0;
    load.bytes = readFile(argv[1], &size);
    if (!load.bytes || !decodeBmp24(load.bytes, size, &load.sheet))
        return floorFail(argv[0], "not a 24-bit bottom-up BMP");
    /* A page fresh from calloc is already the black the viewer's screen starts as. */
    uint32_t* page = calloc((size_t)pageWidth * pageHeight, 4);
    if (!page) return floorFail(argv[0], "out of memory");
    drawPage(&load.sheet, page, argv[1]);
    return showPageX11("page_floor", page, release, &load);
}
