/*
 * Checks a PE image step by step: the DOS header and its pointer to the PE signature, the file
 * header's machine and executable flags, the optional header's magic for the build's word size,
 * and the section table with every section's raw data. Each read comes only after rangeFits has
 * shown the bytes are there, and the first step that fails gives the French reason.
 */
#include "ExecutableCheck.h"

#include "Windows1252.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace halvio::platform {

namespace {

#if defined(_M_IX86) || defined(__i386__)
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
constexpr const char* kMachineName = "x86 32 bits";
#elif defined(_M_X64) || defined(__x86_64__)
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
constexpr const char* kMachineName = "x64";
#else
#error "the updater names the PE machine type of each processor it is built for"
#endif

bool rangeFits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Comparing length with the room left after offset avoids the overflow of offset + length; an
    // offset past the end fails at once.
    return offset <= size && length <= size - offset;
}

} // namespace

std::optional<std::string> executableFault(std::string_view bytes) {
    const std::string expected = fr(" (programme Windows ") + kMachineName + fr(" attendu).");
    const std::uint64_t size = bytes.size();
    IMAGE_DOS_HEADER dos;
    if (size < sizeof dos)
        return fr("ce n'est pas un programme") + expected;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    // A negative e_lfanew is refused so that the unsigned cast below cannot turn it into a huge
    // offset.
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0)
        return fr("ce n'est pas un programme") + expected;
    const auto peOffset = static_cast<std::uint64_t>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER file;
    if (!rangeFits(peOffset, sizeof signature + sizeof file, size))
        return fr("ce n'est pas un programme") + expected;
    std::memcpy(&signature, bytes.data() + peOffset, sizeof signature);
    std::memcpy(&file, bytes.data() + peOffset + sizeof signature, sizeof file);
    if (signature != IMAGE_NT_SIGNATURE)
        return fr("ce n'est pas un programme") + expected;
    if (file.Machine != kMachine)
        return fr("c'est un programme d'un autre processeur") + expected;
    if ((file.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0 ||
        (file.Characteristics & IMAGE_FILE_DLL) != 0)
        return fr("ce n'est pas un programme exécutable") + expected;

    // The optional header's magic tells 32 from 64 bits; the section table follows it, and each
    // section's raw data must lie within the bytes: a file cut short fails here.
    const std::string cut = fr("le programme est incomplet") + expected;
    const std::uint64_t optionalOffset = peOffset + sizeof signature + sizeof file;
    WORD magic = 0;
    if (!rangeFits(optionalOffset, file.SizeOfOptionalHeader, size) ||
        file.SizeOfOptionalHeader < sizeof magic)
        return cut;
    std::memcpy(&magic, bytes.data() + optionalOffset, sizeof magic);
    // A 32-bit magic in a 64-bit build, or the reverse, is reported like a wrong machine.
    if (magic != kOptionalMagic)
        return fr("c'est un programme d'un autre processeur") + expected;
    const std::uint64_t sectionsOffset = optionalOffset + file.SizeOfOptionalHeader;
    // The count is widened to 64 bits before the multiplication, so even 65535 headers of 40 bytes
    // cannot overflow.
    if (file.NumberOfSections == 0 ||
        !rangeFits(sectionsOffset, std::uint64_t{file.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER), size))
        return cut;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, bytes.data() + sectionsOffset + i * sizeof section, sizeof section);
        // A section with no raw data passes whenever its pointer is within the file.
        if (!rangeFits(section.PointerToRawData, section.SizeOfRawData, size))
            return cut;
    }
    return std::nullopt;
}

} // namespace halvio::platform
