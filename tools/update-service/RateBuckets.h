#pragma once
// How often each key (an address, a client code) may do something: a bucket of `capacity` per key,
// refilled evenly over `period`. A key may act `capacity` times at once, then once every
// period / capacity. Safe to use from several workers at once; memory stays bounded however many keys
// come (see kMaxKeys in the source).

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace halvio::tools {

class RateBuckets {
public:
    using Clock = std::chrono::steady_clock;

    RateBuckets(std::size_t capacity, Clock::duration period);

    // Takes one from the key's bucket: false, taking nothing, when it is empty.
    bool take(const std::string& key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };
    double refilled(const Bucket& bucket, Clock::time_point now) const;

    const double m_capacity;
    const Clock::duration m_period;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace halvio::tools
