#pragma once

#include <future>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Reads a FIFO to its end on another thread, as a reader process would. Should no writer ever
// come (a program that replaced the FIFO by a file), it gives up after a generous hang guard
// with what it has.
inline std::future<std::string> ReadFifo(const std::string& path) {
    return std::async(std::launch::async, [path] {
        constexpr int kHangGuardMs = 60000;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::string bytes;
        char buffer[4096];
        pollfd ready{fd, POLLIN, 0};
        while (fd >= 0 && poll(&ready, 1, kHangGuardMs) == 1) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, static_cast<size_t>(n));
            else if (n == 0)
                break; // the writer has closed it
        }
        if (fd >= 0)
            close(fd);
        return bytes;
    });
}
