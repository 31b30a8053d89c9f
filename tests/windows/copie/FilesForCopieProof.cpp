// The four file operations the copy tool uses, for run-copie-under-wine only, until
// platform/system has its FilesWindows.cpp (the script then takes that one instead).
#include "Files.h"
#include "SystemError.h"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace halvio::platform {

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw SystemError("Cannot read '" + path + "'");
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush())
        throw SystemError("Cannot write '" + path + "'");
}

bool deleteFile(const std::string& path) noexcept {
    return DeleteFileA(path.c_str()) != 0;
}

} // namespace halvio::platform
