#include "FileReplacement.h"

#include "WorkWhileIdle.h"

#include <atomic>
#include <stdexcept>

namespace halvio::platform {

void FileReplacement::checkOpen() const {
    if (m_fd < 0)
        throw std::logic_error("FileReplacement: used after its commit");
}

// The same on every system: the pieces and the worker. Writing, flushing and renaming are the
// per-OS parts (FileReplacementLinux.cpp, FileReplacementWindows.cpp).
void FileReplacement::append(std::string_view bytes, const std::function<void()>& idle) {
    checkOpen();
    if (!idle) {
        for (std::size_t offset = 0; offset < bytes.size(); offset += kWritePiece)
            writePiece(bytes.substr(offset, kWritePiece));
        return;
    }
    std::atomic<bool> abandoned{false};
    const auto write = [&] {
        for (std::size_t offset = 0; offset < bytes.size(); offset += kWritePiece) {
            if (abandoned.load())
                throw WritingAbandoned{};
            writePiece(bytes.substr(offset, kWritePiece));
        }
    };
    runWhileIdle(write, idle, abandoned);
}

} // namespace halvio::platform
