// Started by the program-start test: writes into the file named by its first argument the other
// arguments, its current folder and the starter's process id it was given, one per line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::string report;
    for (int i = 2; i < argc; ++i)
        report += std::string(i > 2 ? " " : "") + argv[i];
    char folder[MAX_PATH] = {};
    ::GetCurrentDirectoryA(sizeof folder, folder);
    const char* starter = std::getenv("HALVIO_STARTER_PID");
    report += std::string("\n") + folder + "\n" + (starter ? starter : "none") + "\n";
    // Written under another name and renamed, so that the test never reads half of it.
    const std::string partial = std::string(argv[1]) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return 1;
    std::fwrite(report.data(), 1, report.size(), file);
    std::fclose(file);
    return ::MoveFileExA(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
