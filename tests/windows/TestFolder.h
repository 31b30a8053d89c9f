#pragma once
// A fresh folder for one test, removed with what it holds at the end. Checks read and write through
// the standard library, not through the product's file layer that they test.

#include <string>
#include <vector>

namespace halvio::test {

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The folder, without a trailing separator.
    const std::string& path() const { return m_path; }
    // A name in the folder (bytes of the system's code page).
    std::string path(const std::string& name) const { return m_path + "\\" + name; }
    // The names in the folder, sorted, as the system's code page bytes.
    std::vector<std::string> entries() const;

private:
    std::string m_path;
};

// Whole-file helpers on the C library (fopen takes the system's code page, as the product's paths).
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

} // namespace halvio::test
