#pragma once
// A folder that no one may write, root included, except one folder inside it: a program folder
// whose owner lets the updater write its update folder only. Made with bind mounts in the mount
// namespace private to the calling thread (SmallDisk.h) and undone when the object goes. It needs
// root: a test that needs one says so and skips when SmallDisk::available() is false.

#include <string>

namespace halvio::test {

class ReadOnlyFolder {
public:
    // Both folders exist; `writable` lies inside `folder`. Throws std::runtime_error.
    ReadOnlyFolder(std::string folder, std::string writable);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::string m_folder;
    std::string m_writable;
};

} // namespace halvio::test
