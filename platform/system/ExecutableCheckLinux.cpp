/*
 * Checks an ELF image against the class, byte order and machine that are fixed at compile time for
 * the processor this build targets. It then checks that the segment and section tables, and each
 * loadable segment's file bytes, lie within the given bytes. The checks run in order, and the
 * first one that fails gives the French reason returned; tableFits does the bounds arithmetic for
 * each table without overflow.
 */
#include "ExecutableCheck.h"

#include "Windows1252.h"

#include <elf.h>

#include <cstdint>
#include <cstring>

namespace halvio::platform {

namespace {

#if defined(__x86_64__)
using ElfHeader = Elf64_Ehdr;
using SegmentHeader = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
constexpr std::uint16_t kMachine = EM_X86_64;
constexpr const char* kMachineName = "x86-64";
#elif defined(__i386__)
using ElfHeader = Elf32_Ehdr;
using SegmentHeader = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
constexpr std::uint16_t kMachine = EM_386;
constexpr const char* kMachineName = "x86 32 bits";
#elif defined(__aarch64__)
using ElfHeader = Elf64_Ehdr;
using SegmentHeader = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
constexpr std::uint16_t kMachine = EM_AARCH64;
constexpr const char* kMachineName = "ARM 64 bits";
#else
#error "the updater names the ELF machine of each processor it is built for"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// Whether [offset, offset + count * entrySize) lies within a file of `size` bytes, without overflow.
bool tableFits(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, std::uint64_t size) {
    if (offset > size)
        return false;
    // Dividing instead of multiplying avoids overflow: offset 64 with 13 entries of 56 bytes in a
    // 700-byte file gives 636 / 56 = 11 < 13, so the table does not fit. An entry size of zero
    // fits any count.
    if (entrySize != 0 && count > (size - offset) / entrySize)
        return false;
    return true;
}

} // namespace

std::optional<std::string> executableFault(std::string_view bytes) {
    const std::string expected = fr(" (programme ELF ") + kMachineName + fr(" attendu).");
    // Bytes too short for a header, or without the ELF signature, are not a program at all.
    if (bytes.size() < sizeof(ElfHeader) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return fr("ce n'est pas un programme") + expected;
    ElfHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder ||
        header.e_machine != kMachine)
        return fr("c'est un programme d'un autre processeur") + expected;
    // ET_DYN is accepted because position-independent programs carry that type; an object file
    // (ET_REL) or a core dump is refused.
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
        return fr("ce n'est pas un programme exécutable") + expected;
    // The segments the system loads, and the section table that a linker writes at the end of the
    // file, must lie within the bytes: a file cut short fails one of them.
    const std::string cut = fr("le programme est incomplet") + expected;
    const std::uint64_t size = bytes.size();
    // A program needs a segment table whose entries have this build's size, while an empty section
    // table (e_shnum 0) passes whenever e_shoff is within the file.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(SegmentHeader) ||
        !tableFits(header.e_phoff, header.e_phnum, header.e_phentsize, size) ||
        !tableFits(header.e_shoff, header.e_shnum, header.e_shentsize, size))
        return cut;
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        SegmentHeader segment;
        // This read stays within the bytes because the table was shown to fit above, with
        // e_phentsize equal to sizeof segment.
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        // Only loadable segments need their file bytes present; a p_filesz of 0 passes whenever
        // p_offset is within the file.
        if (segment.p_type == PT_LOAD && !tableFits(segment.p_offset, 1, segment.p_filesz, size))
            return cut;
    }
    return std::nullopt;
}

} // namespace halvio::platform
