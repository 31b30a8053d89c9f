#pragma once
// Failed console logins slowed per address: after a wrong user or password, the next attempt from that
// address is taken only once a delay has passed, doubled at each further failure up to a ceiling; a
// good login clears it. Attempts made during the wait are refused unchecked, so that a guesser gets a
// handful of tries a minute instead of thousands a second. Memory stays bounded (kMaxAddresses).

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace halvio::tools::console {

class LoginBackoff {
public:
    using Clock = std::chrono::steady_clock;

    LoginBackoff(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay);

    // How long the address still has to wait before its next attempt is checked; zero when it may try.
    std::chrono::milliseconds waitLeft(const std::string& address, Clock::time_point now = Clock::now());
    void failed(const std::string& address, Clock::time_point now = Clock::now());
    void succeeded(const std::string& address);

private:
    struct Penalty {
        std::chrono::milliseconds delay{0};
        Clock::time_point until;
    };

    const std::chrono::milliseconds m_firstDelay;
    const std::chrono::milliseconds m_maxDelay;
    std::mutex m_mutex;
    std::unordered_map<std::string, Penalty> m_penalties;
};

} // namespace halvio::tools::console
