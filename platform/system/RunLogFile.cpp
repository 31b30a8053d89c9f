/*
 * Turns a text into stamped CR LF lines and appends them to m_path, first renaming the file to
 * previousPath() once it has reached the given size. startRun passes kSizeLimit and append
 * kRunawayLimit, so a file of 1,048,576 bytes is set aside at the next run's start, but within a
 * run only at 8,388,608.
 */
#include "RunLogFile.h"

#include "DateTime.h"
#include "TextLines.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace halvio::platform {

bool RunLogFile::startRun(std::string_view line) noexcept {
    return write(line, kSizeLimit);
}

void RunLogFile::append(std::string_view text) noexcept {
    write(text, kRunawayLimit);
}

bool RunLogFile::write(std::string_view text, std::uintmax_t renameFrom) noexcept {
    try {
        // One stamp serves every line of the text.
        const std::string stamp = DateTimeText(DateTime::now()) + " ";
        std::vector<std::string> lines = splitLines(text);
        if (lines.empty())
            lines.emplace_back();
        std::string bytes;
        for (const std::string& line : lines)
            bytes += stamp + line + "\r\n";

        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(m_path, error);
        // A file that is not there yet gives an error and no rename; a failed rename is ignored
        // and the lines go to the old file.
        if (!error && size >= renameFrom)
            std::filesystem::rename(m_path, previousPath(), error);

        // Opened for each text and written in one piece: a killed run keeps every line it wrote.
        std::ofstream file(m_path, std::ios::binary | std::ios::app);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.flush();
        // False when the open, the write or the flush failed.
        return static_cast<bool>(file);
    } catch (...) {
        return false;
    }
}

} // namespace halvio::platform
