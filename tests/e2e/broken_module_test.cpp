// Back-end modules beside the program that are broken: cut short, garbage,
// without their entry point, not files at all. Each gives its own reason in
// the one no-window line and the run goes on without a screen; a module cut
// short used to end the program with SIGBUS inside the dynamic loader.
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "viewer_fixture.h"

namespace e2e {
namespace {

using e2e::PrintTo;
using Bytes = std::string;

Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the last of the segments the loader maps ends: the debugging
// information after it is never loaded, so cutting only that breaks nothing.
std::size_t segmentsEnd(const Bytes& module)
{
    Elf64_Ehdr header;
    if (module.size() < sizeof header) return 0;
    std::memcpy(&header, module.data(), sizeof header);
    std::size_t end = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (header.e_phoff + (i + 1) * sizeof segment > module.size()) break;
        std::memcpy(&segment, module.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

// Each row makes a module's file from the real module's bytes and its entry
// point's name; an empty result with makeFifo puts a FIFO there instead.
struct BrokenModuleRow {
    const char* name;
    std::function<Bytes(const Bytes& real, const std::string& entry)> make;
    const char* reason;  // what follows "module PATH "
    bool makeFifo = false;
};

const BrokenModuleRow brokenModuleRows[] = {
    {"empty", [](const Bytes&, const std::string&) { return Bytes(); }, "is empty"},
    {"garbage",
     [](const Bytes&, const std::string&) {
         Bytes noise(5000, '\0');
         for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
         return noise;
     },
     "is not a shared library (no ELF header)"},
    {"cut_in_its_headers", [](const Bytes& real, const std::string&) { return real.substr(0, 100); },
     "is cut short: 100 bytes, its program headers end at "},
    {"cut_in_its_segments", [](const Bytes& real, const std::string&) { return real.substr(0, segmentsEnd(real) / 2); },
     "is cut short: "},
    {"without_its_entry_point",
     [](const Bytes& real, const std::string& entry) {
         Bytes renamed = real;
         for (std::size_t at = renamed.find(entry); at != Bytes::npos; at = renamed.find(entry, at + 1))
             renamed[at + entry.size() - 1] = 'X';
         return renamed;
     },
     "has no entry point "},
    {"a_fifo", [](const Bytes&, const std::string&) { return Bytes(); }, "is not a regular file", true},
};

struct Module {
    const char* backend;
    const char* file;
    const char* realPath;
    const char* entry;
};
const Module modules[] = {
    {"wayland", "gridview-wayland.so", WAYLAND_MODULE_PATH, "gridviewOpenWaylandBackend"},
    {"sdl", "gridview-sdl.so", SDL_MODULE_PATH, "gridviewOpenSdlBackend"},
};

class BrokenModule : public testing::TestWithParam<BrokenModuleRow> {};

TEST_P(BrokenModule, GivesItsReasonAndRunsWithoutAScreen)
{
    const BrokenModuleRow& row = GetParam();
    TempFolder temp;
    const std::string program = temp.file("gridview");
    std::filesystem::copy_file(GRIDVIEW_PATH, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    for (const Module& module : modules) {
        const std::string path = temp.file(module.file);
        if (row.makeFifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            continue;
        }
        std::ofstream(path, std::ios::binary) << row.make(readAll(module.realPath), module.entry);
    }
    const std::string sheet = temp.file("sheet.bmp");
    ASSERT_TRUE(writeSheet(sheet, patternSheet(2, 2, 5)));

    ChildProcess child({program, {program, sheet}, xharness::environmentFor(""), -1, temp.root()});
    auto status = child.waitForExitOrKill(15s);
    ASSERT_TRUE(status && status->exited && status->code == 0)
        << xharness::describe(status) << "; stderr: " << child.standardError();
    const std::string said = child.standardError();
    EXPECT_TRUE(said.starts_with("gridview: no window (x11: DISPLAY is not set; ")) << said;
    EXPECT_TRUE(said.ends_with("); running without a screen\n")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    for (const Module& module : modules) {
        const std::string reason =
            std::string(module.backend) + ": module " + temp.file(module.file) + " " + row.reason;
        EXPECT_NE(said.find(reason), std::string::npos) << "no '" << reason << "' in: " << said;
    }
    EXPECT_EQ(child.standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenModule, testing::ValuesIn(brokenModuleRows),
                         [](const testing::TestParamInfo<BrokenModuleRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
