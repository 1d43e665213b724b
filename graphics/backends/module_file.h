// Whether a back-end module's file can be handed to the dynamic loader. The
// loader maps a shared object's segments as its program headers describe
// them, and a file cut short faults (SIGBUS) where nothing can catch it, so
// the file is looked at first:
//
//   bytes 0..3    7F 'E' 'L' 'F'
//   byte  4       class: 64- or 32-bit, as this program's own
//   byte  5       byte order, as this program's own
//   bytes 16..17  type: ET_DYN, a shared object
//   bytes 18..19  machine, as this program's own
//   e_phoff, e_phentsize, e_phnum
//                 the program headers, which the linker puts right after
//                 this header; each segment's p_offset + p_filesz must lie
//                 within the file
#pragma once

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

// The running program's own ELF header, which the linker places at the
// start of its first segment under this name.
extern "C" const ElfW(Ehdr) __ehdr_start;  // NOLINT(bugprone-reserved-identifier)

namespace graphics {

// How much of a module's start is read for the check.
constexpr std::size_t moduleHeadBytes = 64 * 1024;

// What is wrong with a module, judged from the first bytes of its file
// (head, up to moduleHeadBytes) and the file's size; empty when the loader
// may have it. host is the ELF header of the program that loads it.
inline std::string moduleFileProblem(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                                     const ElfW(Ehdr) & host)
{
    if (fileSize == 0) return "is empty";
    ElfW(Ehdr) header;
    if (head.size() < sizeof header || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
        return "is not a shared library (no ELF header)";
    std::memcpy(&header, head.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != host.e_ident[EI_CLASS] || header.e_ident[EI_DATA] != host.e_ident[EI_DATA] ||
        header.e_machine != host.e_machine)
        return "is built for another machine";
    if (header.e_type != ET_DYN) return "is not a shared library (ELF type " + std::to_string(header.e_type) + ")";
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
        return "has no program headers the loader can read";
    const std::uint64_t headersEnd = std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (header.e_phoff > fileSize || headersEnd > fileSize)
        return "is cut short: " + std::to_string(fileSize) + " bytes, its program headers end at " +
               std::to_string(headersEnd);
    if (headersEnd > head.size()) return "has its program headers too far into the file";
    std::uint64_t segmentsEnd = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, head.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_filesz == 0) continue;
        const std::uint64_t end = std::uint64_t{segment.p_offset} + segment.p_filesz;
        if (end < segment.p_offset) return "has a segment past any file's end";
        if (end > segmentsEnd) segmentsEnd = end;
    }
    if (segmentsEnd > fileSize)
        return "is cut short: " + std::to_string(fileSize) + " bytes, its segments end at " +
               std::to_string(segmentsEnd);
    return {};
}

inline const ElfW(Ehdr) & programElfHeader() { return __ehdr_start; }

}  // namespace graphics
