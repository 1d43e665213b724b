// The check a back-end module's file passes before the dynamic loader gets
// it: rows of broken files, each made in the test from one small shared
// object's headers, and the reason each gives.
#include "backends/module_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace graphics {
namespace {

// A file as the linker lays one out: the ELF header of this program's kind,
// two program headers right after it, a loaded segment of the whole file
// and a dynamic section inside it.
struct ModuleImage {
    std::vector<std::uint8_t> bytes;
    std::uint64_t fileSize = 0;

    ModuleImage()
    {
        constexpr std::size_t size = 4096;
        bytes.assign(size, 0);
        ElfW(Ehdr) header = programElfHeader();
        header.e_type = ET_DYN;
        header.e_phoff = sizeof header;
        header.e_phentsize = sizeof(ElfW(Phdr));
        header.e_phnum = 2;
        header.e_shoff = 0;
        header.e_shnum = 0;
        std::memcpy(bytes.data(), &header, sizeof header);
        ElfW(Phdr) load{};
        load.p_type = PT_LOAD;
        load.p_filesz = size;
        load.p_memsz = size;
        ElfW(Phdr) dynamic{};
        dynamic.p_type = PT_DYNAMIC;
        dynamic.p_offset = 3840;
        dynamic.p_filesz = 256;
        std::memcpy(bytes.data() + sizeof header, &load, sizeof load);
        std::memcpy(bytes.data() + sizeof header + sizeof load, &dynamic, sizeof dynamic);
        fileSize = size;
    }

    ElfW(Ehdr) & header() { return *reinterpret_cast<ElfW(Ehdr)*>(bytes.data()); }
    ElfW(Phdr) & segment(int i)
    {
        return *reinterpret_cast<ElfW(Phdr)*>(bytes.data() + sizeof(ElfW(Ehdr)) + i * sizeof(ElfW(Phdr)));
    }
    // Cut to its first count bytes, as a copy that stopped early leaves it.
    void cutTo(std::size_t count)
    {
        bytes.resize(count);
        fileSize = count;
    }
};

struct BrokenModule {
    const char* name;
    std::function<void(ModuleImage&)> breakIt;
    const char* reason;  // the start of what is said; empty: loadable
};

const BrokenModule brokenModules[] = {
    {"whole", [](ModuleImage&) {}, ""},
    {"empty", [](ModuleImage& m) { m.cutTo(0); }, "is empty"},
    {"shorter_than_a_header", [](ModuleImage& m) { m.cutTo(20); }, "is not a shared library (no ELF header)"},
    {"text", [](ModuleImage& m) { std::memcpy(m.bytes.data(), "#!/bin/sh\n", 10); },
     "is not a shared library (no ELF header)"},
    {"other_class",
     [](ModuleImage& m) {
         m.header().e_ident[EI_CLASS] = m.header().e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
     },
     "is built for another machine"},
    {"other_byte_order",
     [](ModuleImage& m) {
         m.header().e_ident[EI_DATA] = m.header().e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
     },
     "is built for another machine"},
    {"other_machine", [](ModuleImage& m) { m.header().e_machine = m.header().e_machine == EM_ARM ? EM_386 : EM_ARM; },
     "is built for another machine"},
    {"relocatable_object", [](ModuleImage& m) { m.header().e_type = ET_REL; }, "is not a shared library (ELF type 1)"},
    {"no_program_headers", [](ModuleImage& m) { m.header().e_phnum = 0; },
     "has no program headers the loader can read"},
    {"program_headers_of_another_size", [](ModuleImage& m) { m.header().e_phentsize = 40; },
     "has no program headers the loader can read"},
    {"cut_in_the_program_headers", [](ModuleImage& m) { m.cutTo(sizeof(ElfW(Ehdr)) + 10); },
     "is cut short: 74 bytes, its program headers end at 176"},
    {"program_headers_past_the_end", [](ModuleImage& m) { m.header().e_phoff = 1u << 20; },
     "is cut short: 4096 bytes, its program headers end at 1048688"},
    {"cut_in_a_segment", [](ModuleImage& m) { m.cutTo(2000); }, "is cut short: 2000 bytes, its segments end at 4096"},
    {"segment_past_the_end", [](ModuleImage& m) { m.segment(1).p_offset = 4000; },
     "is cut short: 4096 bytes, its segments end at 4256"},
    {"segment_wrapping_around", [](ModuleImage& m) { m.segment(1).p_offset = ~std::uint64_t{0} - 8; },
     "has a segment past any file's end"},
    {"empty_segment_past_the_end",
     [](ModuleImage& m) {
         m.segment(1).p_offset = 1u << 30;
         m.segment(1).p_filesz = 0;
     },
     ""},
};

class ModuleFile : public testing::TestWithParam<BrokenModule> {};

TEST_P(ModuleFile, SaysWhatIsWrongBeforeTheLoaderSees)
{
    ModuleImage image;
    GetParam().breakIt(image);
    const std::string problem = moduleFileProblem(image.bytes, image.fileSize, programElfHeader());
    EXPECT_EQ(problem, GetParam().reason);
}

// Only the file's start is read; its size comes from the file system.
TEST(ModuleFileHead, ProgramHeadersBeyondWhatWasReadAreAProblem)
{
    ModuleImage image;
    EXPECT_EQ(moduleFileProblem({image.bytes.data(), 100}, image.fileSize, programElfHeader()),
              "has its program headers too far into the file");
}

INSTANTIATE_TEST_SUITE_P(Files, ModuleFile, testing::ValuesIn(brokenModules),
                         [](const testing::TestParamInfo<BrokenModule>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace graphics
