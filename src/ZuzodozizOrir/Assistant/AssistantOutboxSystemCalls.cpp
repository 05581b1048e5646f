/*
 * Binds each entry of the outbox engine's call table to the system function of the same name,
 * passing arguments and result through unchanged, so errno is still the one the call set. One
 * table is built on first use and shared by all callers as const.
 */
#include "ZuzodozizOrir/Assistant/AssistantOutboxSystemCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuzodozizOrir {

std::shared_ptr<const AssistantOutboxSystemCalls> AssistantOutboxSystemCalls::real()
{
    // The initialisers match the struct's fields by position. fsync and fdatasync have the same
    // signature, so swapping them would still compile.
    static const auto calls = std::make_shared<const AssistantOutboxSystemCalls>(AssistantOutboxSystemCalls{
        [](int directory, const char *name, int flags, mode_t mode) {
            return ::openat(directory, name, flags, mode);
        },
        [](int file, const void *bytes, size_t count) { return ::write(file, bytes, count); },
        [](int file, void *bytes, size_t count) { return ::read(file, bytes, count); },
        [](int file) { return ::fsync(file); },
        [](int file, mode_t mode) { return ::fchmod(file, mode); },
        [](int file, struct stat *status) { return ::fstat(file, status); },
        [](int fromDirectory, const char *from, int toDirectory, const char *to, int flags) {
            return ::linkat(fromDirectory, from, toDirectory, to, flags);
        },
        [](int directory, const char *name, int flags) { return ::unlinkat(directory, name, flags); },
        [](int file, int operation) { return ::flock(file, operation); },
        [](int file) { return ::fdatasync(file); },
    });
    return calls;
}

} // namespace ZuzodozizOrir
