/*
 * Keeps, per address, the current delay and the time until which attempts are refused, in one map
 * under a mutex. failed lengthens the delay, succeeded forgets the address, and waitLeft reads
 * what is left.
 */
#include "LoginBackoff.h"

#include <algorithm>

namespace halvio::tools::console {

namespace {

// Addresses remembered at once; beyond it those whose wait is over are forgotten first.
constexpr std::size_t kMaxAddresses = 100000;

} // namespace

// The ceiling is raised to at least the first delay, so doubling never yields less than the first
// delay.
LoginBackoff::LoginBackoff(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay)
    : m_firstDelay(firstDelay), m_maxDelay(std::max(firstDelay, maxDelay)) {}

std::chrono::milliseconds LoginBackoff::waitLeft(const std::string& address, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_penalties.find(address);
    if (found == m_penalties.end() || found->second.until <= now)
        return std::chrono::milliseconds(0);
    // Rounds up, so a remaining fraction of a millisecond still reads as one and not zero.
    return std::chrono::ceil<std::chrono::milliseconds>(found->second.until - now);
}

void LoginBackoff::failed(const std::string& address, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    // Only a new address can grow the map. When the map is full, expired entries are dropped
    // first, and if it is still full, every entry is dropped.
    if (m_penalties.size() >= kMaxAddresses && !m_penalties.contains(address)) {
        std::erase_if(m_penalties, [&](const auto& entry) { return entry.second.until <= now; });
        if (m_penalties.size() >= kMaxAddresses)
            m_penalties.clear();
    }
    Penalty& penalty = m_penalties[address];
    // With a first delay of 1 s and a ceiling of 60 s, successive failures give 1, 2, 4, 8, 16,
    // 32, then 60 s.
    penalty.delay = penalty.delay.count() == 0 ? m_firstDelay : std::min(m_maxDelay, penalty.delay * 2);
    penalty.until = now + penalty.delay;
}

void LoginBackoff::succeeded(const std::string& address) {
    const std::lock_guard lock(m_mutex);
    m_penalties.erase(address);
}

} // namespace halvio::tools::console
