/*
 * Creates a uniquely named folder under the system's temporary path, lists its contents and reads
 * or writes whole files through the C library. The constructor picks a random name and keeps it in
 * m_path, entries and the path helpers build on that path, and the destructor deletes the folder
 * with everything in it.
 */
#include "TestFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include <windows.h>

namespace halvio::test {

namespace {
// Lets File close the stream on every exit, including the throws in readFileBytes and
// writeFileBytes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
} // namespace

TestFolder::TestFolder() {
    char temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns 0 on failure, and the needed size when the buffer is too small, so a
    // length over MAX_PATH means temp holds no usable path. The path it returns ends with a
    // separator, which is why the name is appended directly.
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    std::random_device random;
    // CreateDirectoryA fails when the name already exists, so a clash with another run just draws
    // another number; after 100 failed tries the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = std::string(temp, length) + "halvio-test-" + std::to_string(random());
        if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a test folder");
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TestFolder::entries() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((m_path + "\\*").c_str(), &found);
    // A folder that cannot be searched gives an empty list, not an error.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    // FindNextFileA promises no order, so the names are sorted before they are compared in checks.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFileBytes(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::string bytes;
    char buffer[65536];
    std::size_t count = 0;
    // Reads in 64 KiB pieces until fread returns 0.
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.append(buffer, count);
    return bytes;
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    File file(std::fopen(path.c_str(), "wb"));
    // A short write counts as a failure; the stream is closed when file leaves scope.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw std::runtime_error("cannot write " + path);
}

} // namespace halvio::test
