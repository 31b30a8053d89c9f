/*
 * Names stored files by the second they arrived, writes each only under a name no file has yet,
 * and reads one back whole; a name already taken is answered with false rather than overwritten.
 */
#include "StoredFile.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace halvio::tools {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string twoDigits(int value) {
    // Pads the value to two digits: 7 becomes "07", while 12 stays "12".
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

std::string storedFileStamp(const DateTime& moment) {
    return std::to_string(moment.year) + twoDigits(moment.month) + twoDigits(moment.day) + "-" +
           twoDigits(moment.hour) + twoDigits(moment.minute) + twoDigits(moment.second);
}

bool createStoredFile(const std::filesystem::path& path, std::string_view body, std::string_view what) {
    const auto failed = [&] {
        return std::runtime_error("cannot store the " + std::string(what) + " in " + path.string());
    };
    // "x": the name is taken only when no file has it.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbx"));
    if (!file) {
        if (errno == EEXIST)
            return false;
        throw failed();
    }
    const bool written = std::fwrite(body.data(), 1, body.size(), file.get()) == body.size();
    // release() hands the file to fclose so that its result is checked, and the closer does not
    // close it again; a short write throws with the closer still owning the file.
    if (!written || std::fclose(file.release()) != 0)
        throw failed();
    return true;
}

std::optional<std::string> readStoredFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace halvio::tools
