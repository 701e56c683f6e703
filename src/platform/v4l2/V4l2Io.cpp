/*
 * Implements the V4l2Io seam with the real system calls, turning each failure into a negative
 * errno value.
 */
#include "platform/v4l2/V4l2Io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lumavue {

namespace {

class SystemV4l2Io final : public V4l2Io {
public:
    int open(const std::string &path, int flags) override
    {
        // O_CLOEXEC keeps the descriptor from leaking into programs started later.
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    int close(int fd) override { return ::close(fd) == 0 ? 0 : -errno; }

    int ioctl(int fd, unsigned long request, void *arg) override
    {
        int r;
        // Without the retry a signal would look like a device failure. poll() below is not
        // retried, so its callers can see -EINTR.
        do {
            r = ::ioctl(fd, request, arg);
        } while (r < 0 && errno == EINTR);
        return r >= 0 ? r : -errno;
    }

    int mmap(int fd, size_t length, off_t offset, void **address) override
    {
        void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        // mmap() reports failure as MAP_FAILED, not null; *address is then left untouched.
        if (p == MAP_FAILED)
            return -errno;
        *address = p;
        return 0;
    }

    int munmap(void *address, size_t length) override { return ::munmap(address, length) == 0 ? 0 : -errno; }

    int poll(pollfd *fds, size_t count, int timeoutMs) override
    {
        const int r = ::poll(fds, nfds_t(count), timeoutMs);
        return r >= 0 ? r : -errno;
    }
};

} // namespace

std::shared_ptr<V4l2Io> systemV4l2Io()
{
    // One stateless instance serves all callers; its initialization is thread-safe.
    static const std::shared_ptr<V4l2Io> io = std::make_shared<SystemV4l2Io>();
    return io;
}

} // namespace lumavue
