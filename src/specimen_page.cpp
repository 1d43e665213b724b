/*
 * Builds the page from five drawText calls, with y the row number times the line step: 8-pixel
 * cells give 0, 9, 18, 27 and 36.
 */
#include "specimen_page.h"

#include <string>

void drawSpecimenPage(const GridFont& font, std::string_view path)
{
    const std::int32_t lineStep = font.cellHeight + 1;
    font.drawText(0, 0 * lineStep, "Load: " + std::string(path));
    font.drawText(0, 1 * lineStep, "Hello World ! 0123456789");
    font.drawText(0, 2 * lineStep, "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_");
    font.drawText(0, 3 * lineStep, "`abcdefghijklmnopqrstuvwxyz{|}~ ");
    font.drawText(0, 4 * lineStep, "Push any key to exit.");
}
