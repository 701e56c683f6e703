/*
 * Reads a small file completely or fails with a reason, without blocking on special files or
 * growing past a cap. readSysfsFile opens the path, checks the type on the open descriptor and
 * then reads until end of file or one byte beyond the cap. readSysfsAttribute builds on it and
 * reduces the bytes to trimmed text.
 */
#include "platform/sysfs/SysfsFile.h"

#include "core/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumavue {

namespace {

// Closes the descriptor on every return path; copying is disabled because two owners would close
// the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::optional<std::vector<uint8_t>> readSysfsFile(const std::filesystem::path &path, size_t maxBytes,
                                                  std::string *error)
{
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        setError(error, std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    // The check uses the descriptor, not the path, so it describes the very file that will be read
    // even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        setError(error, std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, "not a regular file");
        return std::nullopt;
    }
    // sysfs reports a page as the size of every attribute, so the size only sizes the buffer.
    std::vector<uint8_t> bytes;
    bytes.reserve(std::min<size_t>(size_t(std::max<off_t>(st.st_size, 0)), maxBytes) + 1);
    uint8_t chunk[4096];
    for (;;) {
        // Room stays at least 1, since passing the cap returns below; a zero-length read would
        // look like end of file. With a cap of 4096, a first read of 4096 bytes leaves room for 1:
        // getting it means too large, getting 0 means an exact fit.
        const size_t room = maxBytes + 1 - bytes.size(); // one byte more tells that the cap is passed
        const ssize_t n = ::read(fd.get(), chunk, std::min(sizeof chunk, room));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setError(error, std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > maxBytes) {
            setError(error, "larger than " + std::to_string(maxBytes) + " bytes");
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<std::string> readSysfsAttribute(const std::filesystem::path &path, std::string *error)
{
    const auto bytes = readSysfsFile(path, kMaxSysfsAttributeBytes, error);
    if (!bytes)
        return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    // "480\n" becomes "480"; leading blanks stay. An empty file gives an empty string, which
    // callers can tell from null.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace lumavue
