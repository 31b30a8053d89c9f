/*
 * Holds the bytes in a std::vector<char>, never above kMaxSize. Appends grow it geometrically, and
 * a move leaves the source empty with no storage.
 */
#include "ByteBuffer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace halvio::platform {

namespace {
// The first room taken for a reply of unknown length: most replies fit in it.
constexpr std::size_t kFirstCapacity = 64 * 1024;
} // namespace

// std::exchange leaves `other` as a fresh empty vector.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : m_bytes(std::exchange(other.m_bytes, {})) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other)
        m_bytes = std::exchange(other.m_bytes, {});
    return *this;
}

// Never shrinks; a request within the current capacity returns before the size check.
void ByteBuffer::reserve(std::size_t bytes) {
    if (bytes <= m_bytes.capacity())
        return;
    if (bytes > kMaxSize)
        throw std::length_error("ByteBuffer: more than 2 GiB requested");
    m_bytes.reserve(bytes);
}

void ByteBuffer::append(const char* bytes, std::size_t count) {
    if (count == 0)
        return;
    // Comparing against kMaxSize minus the size keeps the sum from overflowing.
    if (count > kMaxSize - m_bytes.size())
        throw std::length_error("ByteBuffer: more than 2 GiB appended");
    const std::size_t needed = m_bytes.size() + count;
    if (needed > m_bytes.capacity())
        reserve(std::min(kMaxSize, std::max({needed, m_bytes.capacity() * 2, kFirstCapacity})));
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void ByteBuffer::clear() noexcept {
    // Swapping with an empty vector frees the storage, which vector::clear would keep.
    std::vector<char>().swap(m_bytes);
}

} // namespace halvio::platform
