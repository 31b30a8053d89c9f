#include "ReadOnlyFolder.h"

#include "SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/mount.h>

namespace halvio::test {

namespace {

void mountOrThrow(const char* source, const std::string& target, unsigned long flags) {
    if (::mount(source, target.c_str(), nullptr, flags, nullptr) != 0)
        throw std::runtime_error("ReadOnlyFolder: cannot mount " + target + ": " + std::strerror(errno));
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(std::string folder, std::string writable)
    : m_folder(std::move(folder)), m_writable(std::move(writable)) {
    if (!SmallDisk::available())
        throw std::runtime_error("ReadOnlyFolder: mounting needs root and a private mount namespace");
    // The writable folder becomes a mount of its own, which the recursive bind of the whole folder
    // carries along; only the top of that bind is then made read-only.
    mountOrThrow(m_writable.c_str(), m_writable, MS_BIND);
    try {
        mountOrThrow(m_folder.c_str(), m_folder, MS_BIND | MS_REC);
        mountOrThrow(nullptr, m_folder, MS_REMOUNT | MS_BIND | MS_RDONLY);
    } catch (...) {
        ::umount2(m_folder.c_str(), MNT_DETACH);
        ::umount2(m_writable.c_str(), MNT_DETACH);
        throw;
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    ::umount2(m_folder.c_str(), MNT_DETACH);
    ::umount2(m_writable.c_str(), MNT_DETACH);
}

} // namespace halvio::test
