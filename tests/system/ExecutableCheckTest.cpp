// The check of a new updater before it replaces the running one: only a whole program of this
// workstation's system and processor passes. The program is this test's own file, a real ELF of the
// build's machine; the faults are what a package could carry instead.
#include "ExecutableCheck.h"
#include "Files.h"
#include "Windows1252.h"

#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using halvio::platform::executableFault;

namespace {

// Reads the running test binary through /proc/self/exe, so the passing case is a complete
// executable of whatever system and processor the build targets. Every faulty case is this same
// file with a few bytes changed or cut.
std::string ownProgram() {
    return halvio::platform::readWholeFile("/proc/self/exe");
}

// Takes the bytes by value and overwrites a copy, in host byte order. sizeof value sets how many
// bytes change, so the template argument must match the header field's width: std::uint16_t for
// e_machine or e_type, unsigned char for EI_CLASS or EI_DATA, std::uint64_t for e_shoff.
template <typename Field> std::string withField(std::string bytes, std::size_t offset, Field value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

} // namespace

TEST(ExecutableCheck, OnlyAWholeProgramOfThisMachinePasses) {
    const std::string program = ownProgram();
    // A program above 4 KiB keeps the header copy below inside the string. It also keeps every
    // truncated case, such as the first half, longer than the bare header.
    ASSERT_GT(program.size(), 4096u);
    Elf64_Ehdr header;
    std::memcpy(&header, program.data(), sizeof header);

    struct Case {
        const char* what;
        std::string bytes;
        const char* fault; // the start of the reason, UTF-8; null when the bytes pass
    };
    // The "far beyond the end" offset sits 8 below 2^64, so adding the section table's size to it
    // wraps past zero. The check must still call that case incomplete.
    const Case cases[] = {
        {"the program itself", program, nullptr},
        {"the program with bytes after it", program + std::string(1000, 'x'), nullptr},
        {"nothing", "", "ce n'est pas un programme"},
        {"23 bytes of text", "Mise a jour du 12 mai\r\n", "ce n'est pas un programme"},
        {"a shell script", "#!/bin/sh\nexec ./maj_kliso.old \"$@\"\n" + std::string(70000, '#'),
         "ce n'est pas un programme"},
        {"a Windows program", "MZ" + program.substr(2), "ce n'est pas un programme"},
        {"the header alone", program.substr(0, sizeof(Elf64_Ehdr)), "le programme est incomplet"},
        {"the first half", program.substr(0, program.size() / 2), "le programme est incomplet"},
        {"all but the last byte", program.substr(0, program.size() - 1), "le programme est incomplet"},
        {"another processor", withField<std::uint16_t>(program, offsetof(Elf64_Ehdr, e_machine), EM_AARCH64),
         "c'est un programme d'un autre processeur"},
        {"32 bits", withField<unsigned char>(program, EI_CLASS, ELFCLASS32),
         "c'est un programme d'un autre processeur"},
        {"big-endian", withField<unsigned char>(program, EI_DATA, ELFDATA2MSB),
         "c'est un programme d'un autre processeur"},
        {"an object file", withField<std::uint16_t>(program, offsetof(Elf64_Ehdr, e_type), ET_REL),
         "ce n'est pas un programme exécutable"},
        {"a core dump", withField<std::uint16_t>(program, offsetof(Elf64_Ehdr, e_type), ET_CORE),
         "ce n'est pas un programme exécutable"},
        {"a section table beyond the end",
         withField<std::uint64_t>(program, offsetof(Elf64_Ehdr, e_shoff), program.size()),
         "le programme est incomplet"},
        {"a section table far beyond the end",
         withField<std::uint64_t>(program, offsetof(Elf64_Ehdr, e_shoff), ~std::uint64_t{0} - 8),
         "le programme est incomplet"},
        {"no segment", withField<std::uint16_t>(program, offsetof(Elf64_Ehdr, e_phnum), 0),
         "le programme est incomplet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fault = executableFault(c.bytes);
        if (!c.fault) {
            // The streamed message is evaluated only when the expectation fails, that is when
            // fault holds a value, so *fault is read only in that case.
            EXPECT_FALSE(fault) << halvio::utf8FromCp1252(*fault);
            continue;
        }
        // ASSERT ends the whole test, not just this case, because the lines below dereference the
        // fault.
        ASSERT_TRUE(fault);
        const std::string text = halvio::utf8FromCp1252(*fault);
        // The reason is converted from Windows-1252 before comparing because the expected texts
        // are UTF-8, as in "exécutable". rfind(prefix, 0) == 0 is a starts-with test.
        EXPECT_EQ(text.rfind(c.fault, 0), 0u) << text;
        // Whatever its opening, every reason must end with the same sentence naming the expected
        // kind of program.
        EXPECT_NE(text.find("(programme ELF x86-64 attendu)."), std::string::npos) << text;
    }
}
