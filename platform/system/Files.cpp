#include "Files.h"

#include "FileReplacement.h"

#include <filesystem>
#include <system_error>

namespace halvio::platform {

void replaceFileAtomically(const std::string& path, std::string_view bytes,
                           const std::function<void()>& idle) {
    FileReplacement file(path);
    file.append(bytes, idle);
    file.commit(idle);
}

std::string inTemporaryFolder(const std::string& fileName) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    return (folder / fileName).string();
}

} // namespace halvio::platform
