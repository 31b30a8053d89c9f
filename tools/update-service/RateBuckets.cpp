#include "RateBuckets.h"

#include <algorithm>

namespace halvio::tools {

namespace {

// Keys remembered at once. Beyond it, the buckets that have filled up again (keys that stopped
// coming) are forgotten first; if every bucket is in use, all are, which only forgives.
constexpr std::size_t kMaxKeys = 100000;

} // namespace

RateBuckets::RateBuckets(std::size_t capacity, Clock::duration period)
    : m_capacity(static_cast<double>(capacity)), m_period(period) {}

double RateBuckets::refilled(const Bucket& bucket, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    const double perSecond = m_capacity / std::chrono::duration<double>(m_period).count();
    return std::min(m_capacity, bucket.tokens + elapsed * perSecond);
}

bool RateBuckets::take(const std::string& key, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    auto found = m_buckets.find(key);
    if (found == m_buckets.end()) {
        if (m_buckets.size() >= kMaxKeys) {
            std::erase_if(m_buckets,
                          [&](const auto& entry) { return refilled(entry.second, now) >= m_capacity; });
            if (m_buckets.size() >= kMaxKeys)
                m_buckets.clear();
        }
        found = m_buckets.emplace(key, Bucket{m_capacity, now}).first;
    }
    Bucket& bucket = found->second;
    bucket.tokens = refilled(bucket, now);
    bucket.updated = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

} // namespace halvio::tools
