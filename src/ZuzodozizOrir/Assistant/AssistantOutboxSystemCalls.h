#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

struct stat;

namespace ZuzodozizOrir {

// The system calls of the outbox folder engine, one small seam: by default the real calls, so a test can
// make one fail (set errno and return -1) or hold a process between two of them. Each has the POSIX
// signature; the engine retries EINTR itself.
struct AssistantOutboxSystemCalls {
    std::function<int(int directory, const char *name, int flags, mode_t mode)> openat;
    std::function<ssize_t(int file, const void *bytes, size_t count)> write;
    std::function<ssize_t(int file, void *bytes, size_t count)> read;
    std::function<int(int file)> fsync;
    std::function<int(int file, mode_t mode)> fchmod;
    std::function<int(int file, struct stat *status)> fstat;
    std::function<int(int fromDirectory, const char *from, int toDirectory, const char *to, int flags)>
        linkat;
    std::function<int(int directory, const char *name, int flags)> unlinkat;
    std::function<int(int file, int operation)> flock;
    // The data of a file made durable (a batch of new files is synced this way, then the folder once).
    std::function<int(int file)> fdatasync;

    // The calls of the C library.
    static std::shared_ptr<const AssistantOutboxSystemCalls> real();
};

} // namespace ZuzodozizOrir
