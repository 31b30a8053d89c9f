// The updater about to be replaced, for run-copie-under-wine: it starts the copy tool as the real
// one does ("copie maj_kliso.new maj_kliso.exe", in its folder) and keeps running, so holding its own
// file, for kHoldMs more. With --copie-does-not-wait it names a process that does not exist as its
// starter: the copy tool then replaces the file while it is still locked.
#include <windows.h>

#include <cstring>

namespace {
constexpr DWORD kHoldMs = 2000;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--copie-does-not-wait") == 0)
        SetEnvironmentVariableA("HALVIO_STARTER_PID", "4000000000");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    char commandLine[] = "copie.exe maj_kliso.new maj_kliso.exe";
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 9;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Sleep(kHoldMs);
    return 0;
}
