// Serves one package file at /kliso/update/<its name> from a loopback address, straight from the
// page cache, until it is told to stop (SIGTERM or SIGINT), answering range requests as the reference
// service does (ETag of the file's size and time, 206, 416). With CUT_AT, every reply of the whole file
// closes the connection once it reaches that byte of the file: a line that breaks there. Each reply is
// printed on the standard output with the body bytes it sent. The port is bound without sharing, so a
// test server holding it makes this fail instead of splitting the connections.
//   package_file_server FILE ADDRESS PORT [CUT_AT]
#include "ByteRange.h"

#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s FILE ADDRESS PORT [CUT_AT]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    const auto size = static_cast<size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const char* bytes = static_cast<const char*>(mapped);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t cutAt = argc == 5 ? std::stoull(argv[4]) : size;
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%zx-%llx\"", size, static_cast<unsigned long long>(info.st_mtime));

    httplib::Server server;
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    std::mutex printing;
    server.Get("/kliso/update/" + name, [&](const httplib::Request& request, httplib::Response& response) {
        const auto header = [&](const char* field) {
            return request.has_header(field) ? std::optional<std::string>(request.get_header_value(field))
                                             : std::nullopt;
        };
        const halvio::RangeAnswer answer =
            halvio::answerRange(header("Range"), header("If-Range"), tag, "", size);
        // cpp-httplib would cut the body by the Range once more by itself.
        const_cast<httplib::Request&>(request).ranges.clear();
        response.status = answer.status;
        response.set_header("Accept-Ranges", "bytes");
        response.set_header("ETag", tag);
        if (answer.status == 206)
            response.set_header(
                "Content-Range",
                halvio::contentRangeText({answer.offset, answer.offset + answer.length - 1, size}));
        // The whole file stops at the cut; a part is sent whole.
        const size_t start = answer.offset;
        const size_t end = answer.status == 200 ? std::min(size, cutAt) : start + answer.length;
        {
            std::lock_guard lock(printing);
            std::printf("reply %d from byte %zu: %zu body bytes%s\n", answer.status, start, end - start,
                        end < start + answer.length ? " (cut)" : "");
            std::fflush(stdout);
        }
        if (answer.length == 0)
            return;
        response.set_content_provider(
            answer.length, "application/zip",
            [bytes, start, end](size_t offset, size_t length, httplib::DataSink& sink) {
                const size_t from = start + offset;
                if (from >= end)
                    return false;
                const size_t piece = std::min<size_t>({length, 4u << 20, end - from});
                return sink.write(bytes + from, piece);
            });
    });
    if (!server.bind_to_port(argv[2], std::stoi(argv[3]))) {
        std::fprintf(stderr, "%s:%s is taken\n", argv[2], argv[3]);
        return 1;
    }
    // The stop signals are taken by one thread, outside any signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    std::printf("serving %s (%zu bytes) at http://%s:%s/kliso/update/%s\n", path.c_str(), size, argv[2],
                argv[3], name.c_str());
    std::fflush(stdout);
    server.listen_after_bind();
    // Wakes the stopper if the server ended on its own; otherwise the signal stays blocked, unseen.
    ::kill(::getpid(), SIGTERM);
    stopper.join();
    ::munmap(mapped, size);
    ::close(fd);
    return 0;
}
