#pragma once
// A number of bytes shared by every worker: what the request bodies held in memory at once may take.
// A reservation gives its bytes back when it ends.

#include <cstddef>
#include <mutex>
#include <optional>

namespace halvio::tools {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t bytes) : m_left(bytes) {}

    class Reservation {
    public:
        Reservation(MemoryBudget& budget, std::size_t bytes) : m_budget(&budget), m_bytes(bytes) {}
        Reservation(Reservation&& other) noexcept : m_budget(other.m_budget), m_bytes(other.m_bytes) {
            other.m_budget = nullptr;
        }
        Reservation& operator=(Reservation&&) = delete;
        ~Reservation() {
            if (m_budget)
                m_budget->giveBack(m_bytes);
        }

    private:
        MemoryBudget* m_budget;
        std::size_t m_bytes;
    };

    // Nothing when fewer bytes than asked are left.
    std::optional<Reservation> reserve(std::size_t bytes) {
        const std::lock_guard lock(m_mutex);
        if (bytes > m_left)
            return std::nullopt;
        m_left -= bytes;
        return std::optional<Reservation>(std::in_place, *this, bytes);
    }

private:
    void giveBack(std::size_t bytes) {
        const std::lock_guard lock(m_mutex);
        m_left += bytes;
    }

    std::mutex m_mutex;
    std::size_t m_left;
};

} // namespace halvio::tools
