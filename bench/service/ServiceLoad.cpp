// Many clinics at once against a server on loopback, for a bounded time. Each client is a thread that
// opens a connection per request, as the updater does (HTTP/1.0), and counts what it got.
//   service_load reports HOST PORT SECONDS CLIENTS SERVICE_PID REPORTS_FOLDER
//       posts client reports, each one different, samples the service's resident memory, then checks
//       that every report answered 200 is stored byte for byte.
//   service_load packages HOST PORT SECONDS CLIENTS PATH BYTES
//       fetches the package at PATH (BYTES long) again and again; prints the throughput.
//   service_load exchanges HOST PORT SECONDS CLIENTS signed|unsigned [CLINICS PREFIX]
//       posts reports, with a nonce (a signed reply expected) or without; prints the exchanges per second.
//       Client n posts as C000n; with CLINICS, the reports go to PREFIX0001 ... PREFIX<CLINICS> in turn,
//       all clients together, so that no clinic comes back before all the others have come.
//   service_load slow HOST PORT CONNECTIONS EXCHANGES
//       opens CONNECTIONS connections from 127.0.2.x addresses that trickle a request a byte a second,
//       then times EXCHANGES report exchanges one after the other; prints their percentiles.
// Last line: "RESULT name=value ..." for scripts/bench.
#include "FileDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A report's size in the field: a few lines of settings, the fax counts of three months, the users.
constexpr size_t kReportBytes = 2500;
// How long the first part of a run is left out of the memory figure: pools and caches fill then.
constexpr double kWarmUpShare = 0.25;

struct Reply {
    bool ok = false;
    int status = 0;
    std::string head; // status line and headers
    std::string body;
    size_t bodyBytes = 0;
};

// One HTTP/1.0 exchange; the reply's body is kept only when keepBody.
Reply exchange(const sockaddr_in& address, const std::string& request, bool keepBody) {
    Reply reply;
    halvio::platform::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return reply;
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return reply;
        sent += static_cast<size_t>(n);
    }
    std::string head;
    static thread_local std::vector<char> buffer(1 << 16);
    bool inBody = false;
    for (;;) {
        const ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (n < 0)
            return reply;
        if (n == 0)
            break;
        if (inBody) {
            reply.bodyBytes += static_cast<size_t>(n);
            if (keepBody)
                reply.body.append(buffer.data(), static_cast<size_t>(n));
            continue;
        }
        head.append(buffer.data(), static_cast<size_t>(n));
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        inBody = true;
        reply.bodyBytes = head.size() - end - 4;
        if (keepBody)
            reply.body = head.substr(end + 4);
        head.resize(end);
    }
    if (head.size() < 12 || head.compare(0, 7, "HTTP/1.") != 0)
        return reply;
    reply.status = std::atoi(head.c_str() + 9);
    reply.head = std::move(head);
    reply.ok = true;
    return reply;
}

// The report of client `client`, its `sequence`th: a first line naming it, then bytes that follow
// from the name, so that a stored file can be checked against what was sent.
std::string reportBody(int client, long sequence) {
    std::string body = "rapport " + std::to_string(client) + " " + std::to_string(sequence) + "\r\n";
    std::uint32_t state = static_cast<std::uint32_t>(client * 7919 + sequence * 104729 + 1);
    while (body.size() < kReportBytes) {
        state = state * 1664525u + 1013904223u;
        body += static_cast<char>(state >> 24);
    }
    return body;
}

std::string clientCode(int client) {
    char code[16];
    std::snprintf(code, sizeof code, "C%04d", client);
    return code;
}

long residentKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

sockaddr_in addressOf(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not a numeric IPv4 address: " + host);
    return address;
}

struct Counts {
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    std::atomic<long long> bytes{0};
};

template <typename Work> double runClients(int clients, double seconds, Work work) {
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int client = 1; client <= clients; ++client)
        threads.emplace_back([&, client] {
            for (long sequence = 1; Clock::now() < deadline; ++sequence)
                work(client, sequence);
        });
    for (std::thread& thread : threads)
        thread.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int reports(const std::string& host, int port, double seconds, int clients, int servicePid,
            const fs::path& folder) {
    const sockaddr_in address = addressOf(host, port);
    Counts counts;
    std::mutex answeredMutex;
    std::set<std::pair<int, long>> answered;
    std::atomic<bool> sampling{true};
    std::vector<std::pair<double, long>> memory;
    const auto start = Clock::now();
    std::thread sampler([&] {
        while (sampling) {
            memory.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(),
                                residentKiB(servicePid));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    const double elapsed = runClients(clients, seconds, [&](int client, long sequence) {
        const std::string body = reportBody(client, sequence);
        const std::string request =
            "POST /" + clientCode(client) + ".maj HTTP/1.0\r\nHost: " + host +
            "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
            body;
        const Reply reply = exchange(address, request, true);
        if (reply.ok && reply.status == 200 && reply.body.rfind("nom=", 0) == 0) {
            ++counts.done;
            const std::lock_guard lock(answeredMutex);
            answered.insert({client, sequence});
        } else {
            ++counts.failed;
        }
    });
    sampling = false;
    sampler.join();

    // Every report answered must be in a file of its own, whole; no file may hold anything else.
    long stored = 0;
    long damaged = 0;
    std::set<std::pair<int, long>> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int client = 0;
        long sequence = 0;
        ++stored;
        if (std::sscanf(content.c_str(), "rapport %d %ld", &client, &sequence) != 2 ||
            content != reportBody(client, sequence) || !found.insert({client, sequence}).second)
            ++damaged;
    }
    long missing = 0;
    for (const auto& key : answered)
        missing += found.count(key) ? 0 : 1;

    long warmKiB = -1;
    long peakKiB = 0;
    const long lastKiB = memory.empty() ? -1 : memory.back().second;
    for (const auto& [at, kib] : memory) {
        if (warmKiB < 0 && at >= kWarmUpShare * elapsed)
            warmKiB = kib;
        peakKiB = std::max(peakKiB, kib);
    }
    const double rate = static_cast<double>(counts.done) / elapsed;
    std::printf("%d clients, %.1f s: %ld exchanges answered 200 (%.0f per second), %ld failed\n", clients,
                elapsed, counts.done.load(), rate, counts.failed.load());
    std::printf("reports stored: %ld files, %ld damaged or doubled, %ld answered but missing\n", stored,
                damaged, missing);
    std::printf(
        "service resident memory: %.1f MiB after warm-up (%.0f s), %.1f MiB at the end, peak %.1f MiB\n",
        warmKiB / 1024.0, kWarmUpShare * elapsed, lastKiB / 1024.0, peakKiB / 1024.0);
    std::printf("RESULT exchanges_per_s=%.0f failures=%ld stored_bad=%ld missing=%ld mem_warm_mib=%.1f "
                "mem_end_mib=%.1f mem_peak_mib=%.1f\n",
                rate, counts.failed.load(), damaged, missing, warmKiB / 1024.0, lastKiB / 1024.0,
                peakKiB / 1024.0);
    return counts.failed == 0 && damaged == 0 && missing == 0 ? 0 : 1;
}

int packages(const std::string& host, int port, double seconds, int clients, const std::string& path,
             long long bytes) {
    const sockaddr_in address = addressOf(host, port);
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    Counts counts;
    const double elapsed = runClients(clients, seconds, [&](int, long) {
        const Reply reply = exchange(address, request, false);
        if (reply.ok && reply.status == 200 && static_cast<long long>(reply.bodyBytes) == bytes) {
            ++counts.done;
            counts.bytes += bytes;
        } else {
            ++counts.failed;
        }
    });
    const double mibPerSecond = static_cast<double>(counts.bytes) / 1048576.0 / elapsed;
    std::printf("%d clients, %.1f s: %ld packages of %.1f MiB whole (%.0f MiB/s), %ld failed\n", clients,
                elapsed, counts.done.load(), static_cast<double>(bytes) / 1048576.0, mibPerSecond,
                counts.failed.load());
    std::printf("RESULT package_mib_per_s=%.0f failures=%ld\n", mibPerSecond, counts.failed.load());
    return counts.failed == 0 ? 0 : 1;
}

// The nonce header of a signed request: any base64 of 32 bytes does (the service does not remember them).
const char* const kNonceLine = "X-Halvio-Nonce: AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\r\n";

std::string reportRequest(const std::string& host, int client, long sequence, bool withNonce,
                          const std::string& code) {
    const std::string body = reportBody(client, sequence);
    return "POST /" + code + ".maj HTTP/1.0\r\nHost: " + host + "\r\n" + (withNonce ? kNonceLine : "") +
           "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int exchanges(const std::string& host, int port, double seconds, int clients, bool withNonce, int clinics,
              const std::string& prefix) {
    const sockaddr_in address = addressOf(host, port);
    Counts counts;
    std::atomic<long> turn{0};
    const double elapsed = runClients(clients, seconds, [&](int client, long sequence) {
        std::string code = clientCode(client);
        if (clinics > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%04ld", turn++ % clinics + 1);
            code = prefix + text;
        }
        const Reply reply = exchange(address, reportRequest(host, client, sequence, withNonce, code), true);
        const bool isSigned = reply.head.find("\r\nX-Halvio-Signature: ") != std::string::npos;
        if (reply.ok && reply.status == 200 && reply.body.rfind("nom=", 0) == 0 && isSigned == withNonce)
            ++counts.done;
        else
            ++counts.failed;
    });
    const double rate = static_cast<double>(counts.done) / elapsed;
    // "signed_rotating": each clinic in turn, the others all come before it comes back.
    const std::string name =
        std::string(withNonce ? "signed" : "unsigned") + (clinics > 0 ? "_rotating" : "");
    std::printf("%d clients, %.1f s, %s%s: %ld exchanges answered 200 (%.0f per second), %ld failed\n",
                clients, elapsed, withNonce ? "signed" : "unsigned",
                clinics > 0 ? (", " + std::to_string(clinics) + " clinics in turn").c_str() : "",
                counts.done.load(), rate, counts.failed.load());
    std::printf("RESULT %s_exchanges_per_s=%.0f %s_failures=%ld\n", name.c_str(), rate, name.c_str(),
                counts.failed.load());
    return counts.failed == 0 ? 0 : 1;
}

// As many descriptors as the system lets this process have: the slow connections are a thousand.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int slow(const std::string& host, int port, int connections, int count) {
    raiseOpenFileLimit();
    const sockaddr_in address = addressOf(host, port);
    // 25 connections per address, within the service's limit per address.
    constexpr int kPerAddress = 25;
    std::vector<std::unique_ptr<halvio::platform::FileDescriptor>> open;
    for (int i = 0; i < connections; ++i) {
        auto socket = std::make_unique<halvio::platform::FileDescriptor>(
            ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in source{};
        source.sin_family = AF_INET;
        const std::string from = "127.0.2." + std::to_string(1 + i / kPerAddress);
        ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        if (socket->get() >= 0 &&
            ::bind(socket->get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
            ::connect(socket->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            open.push_back(std::move(socket));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        static const char kRequest[] = "POST /SLOW.maj HTTP/1.0\r\nContent-Length: 5\r\n\r\n";
        for (size_t sent = 0; !stop && sent + 1 < sizeof kRequest; ++sent) {
            for (const auto& socket : open)
                ::send(socket->get(), kRequest + sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int tick = 0; tick < 10 && !stop; ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // The service has taken them all before the first exchange is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> milliseconds;
    long failed = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const Reply reply = exchange(address, reportRequest(host, 1, i, false, clientCode(1)), true);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!reply.ok || reply.status != 200)
            ++failed;
    }
    // Still open when the exchanges ended: a peer that closed reads as readable with nothing to read.
    long held = 0;
    for (const auto& socket : open) {
        char byte;
        const ssize_t got = ::recv(socket->get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        held += got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 1 : 0;
    }
    stop = true;
    trickle.join();
    std::sort(milliseconds.begin(), milliseconds.end());
    auto percentile = [&](double share) {
        return milliseconds.empty()
                   ? 0.0
                   : milliseconds[std::min(milliseconds.size() - 1,
                                           static_cast<size_t>(share * milliseconds.size()))];
    };
    std::printf("%zu slow connections opened, %ld still held by the service after %d exchanges\n",
                open.size(), held, count);
    std::printf("exchanges: p50 %.1f ms, p99 %.1f ms, max %.1f ms, %ld failed\n", percentile(0.5),
                percentile(0.99), milliseconds.empty() ? 0.0 : milliseconds.back(), failed);
    std::printf("RESULT slow_open=%zu slow_held=%ld slow_p50_ms=%.1f slow_p99_ms=%.1f slow_failures=%ld\n",
                open.size(), held, percentile(0.5), percentile(0.99), failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "reports" && argc == 8)
            return reports(argv[2], std::stoi(argv[3]), std::stod(argv[4]), std::stoi(argv[5]),
                           std::stoi(argv[6]), argv[7]);
        if (mode == "packages" && argc == 8)
            return packages(argv[2], std::stoi(argv[3]), std::stod(argv[4]), std::stoi(argv[5]), argv[6],
                            std::stoll(argv[7]));
        if (mode == "exchanges" && (argc == 7 || argc == 9))
            return exchanges(argv[2], std::stoi(argv[3]), std::stod(argv[4]), std::stoi(argv[5]),
                             std::string(argv[6]) == "signed", argc == 9 ? std::stoi(argv[7]) : 0,
                             argc == 9 ? argv[8] : "");
        if (mode == "slow" && argc == 6)
            return slow(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "service_load: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: service_load reports HOST PORT SECONDS CLIENTS SERVICE_PID REPORTS_FOLDER\n"
                         "       service_load packages HOST PORT SECONDS CLIENTS PATH BYTES\n"
                         "       service_load exchanges HOST PORT SECONDS CLIENTS signed|unsigned [CLINICS "
                         "PREFIX]\n"
                         "       service_load slow HOST PORT CONNECTIONS EXCHANGES\n");
    return 2;
}
