#pragma once

// Every system call the V4L2 backend makes goes through this seam, so that tests can script a
// device. Calls return -errno on failure, as the kernel does, instead of setting errno.

#include <poll.h>

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

namespace lumavue {

class V4l2Io {
public:
    virtual ~V4l2Io() = default;

    virtual int open(const std::string &path, int flags) = 0;       // file descriptor or -errno
    virtual int close(int fd) = 0;                                    // 0 or -errno
    virtual int ioctl(int fd, unsigned long request, void *arg) = 0;  // >= 0 or -errno
    virtual int mmap(int fd, size_t length, off_t offset, void **address) = 0; // shared read/write map
    virtual int munmap(void *address, size_t length) = 0;
    // Number of ready entries, 0 on time-out, or -errno.
    virtual int poll(pollfd *fds, size_t count, int timeoutMs) = 0;
};

// The kernel. ioctl() is retried on EINTR.
std::shared_ptr<V4l2Io> systemV4l2Io();

} // namespace lumavue
