/*
 * Builds whole-file helpers on FileReplacement and the standard library. One replaces a file
 * atomically, writing and then committing with the same idle callback. Another gives a path in the
 * temporary folder, and a third reads a file piece by piece through one reused buffer.
 */
#include "Files.h"

#include "FileReplacement.h"
#include "SystemError.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace halvio::platform {

void replaceFileAtomically(const std::string& path, std::string_view bytes,
                           const std::function<void()>& idle) {
    // If append or commit throws, the uncommitted replacement's destructor deletes the temporary
    // and the target stays as it was.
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

// The standard streams open a path of bytes as they are on both systems (the ANSI functions on
// Windows), which is all a plain read needs.
void readFilePieces(const std::string& path, std::size_t count, std::size_t pieceSize,
                    const std::function<void(std::string_view)>& piece, const std::function<void()>& idle) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw SystemError("Cannot open the file '" + path + "'");
    // The buffer is never empty nor larger than needed: count 3 with pieceSize 8 gives 3 bytes,
    // and count 0 gives 1 while the loop does not run.
    std::vector<char> buffer(std::max<std::size_t>(1, std::min(pieceSize, count)));
    for (std::size_t done = 0; done < count;) {
        const std::size_t wanted = std::min(buffer.size(), count - done);
        if (!file.read(buffer.data(), static_cast<std::streamsize>(wanted)))
            throw SystemError("Cannot read the file '" + path + "': it ends before byte " +
                              std::to_string(count));
        piece({buffer.data(), wanted});
        done += wanted;
        if (idle && done < count)
            idle();
    }
}

} // namespace halvio::platform
