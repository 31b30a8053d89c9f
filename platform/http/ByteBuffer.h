#pragma once
// The body of an HTTP reply that is held whole in memory: the service's reply to a report, a
// workstation's answer, a few KiB each (a package file goes to its file as it arrives and is never
// held here). Plain heap storage, sized once when the length is announced and grown geometrically
// otherwise, never past kMaxSize.

#include <cstddef>
#include <string_view>
#include <vector>

namespace halvio::platform {

class ByteBuffer {
public:
    // Sizes travel as signed 32-bit integers in the rest of the program; nothing larger is held.
    static constexpr std::size_t kMaxSize = 0x7fffffff;

    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    const char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    std::size_t capacity() const { return m_bytes.capacity(); }
    std::string_view view() const { return {m_bytes.data(), m_bytes.size()}; }

    // Makes room for at least `bytes` in all; appends within it do not move what is held.
    // Throws std::length_error beyond kMaxSize, std::bad_alloc when memory is refused.
    void reserve(std::size_t bytes);
    // Appends, growing the storage geometrically when it is full.
    void append(const char* bytes, std::size_t count);
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    // Empties the buffer and gives its storage back.
    void clear() noexcept;

private:
    std::vector<char> m_bytes;
};

} // namespace halvio::platform
