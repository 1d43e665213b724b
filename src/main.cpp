// gridview: shows a grid bitmap font's specimen page in a 640 x 480 window
// until a key is pressed or the window is closed.
#include <string>
#include <vector>

#include "graphics.h"
#include "grid_font.h"
#include "program.h"
#include "specimen_page.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = graphics::startProgram(argc, argv);
    const std::string programName = !arguments.empty() ? arguments[0] : "";
    const std::string path = arguments.size() > 1 ? arguments[1] : "";
    if (path.empty()) {
        graphics::printLine("Usage: " + programName + " INPUT_FONT.bmp");
        graphics::endProgram(0);
    }

    graphics::openScreen(640, 480);
    {
        const GridFont font(path);
        drawSpecimenPage(font, path);
        graphics::waitKey();
    }
    graphics::endProgram(0);
}
