#pragma once

// Bounded reads of sysfs files. A sysfs copy (or a hostile tree) can put a device node, a pipe
// or an endless file where an attribute should be; each is refused before any byte is read,
// and no file is read past its cap.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumavue {

// The kernel's descriptor caches hold a few kB; attributes fit one page.
constexpr size_t kMaxSysfsDescriptorBytes = size_t(1) << 20;
constexpr size_t kMaxSysfsAttributeBytes = 4096;

// The whole file, opened non-blocking; it must be a regular file of at most `maxBytes` bytes.
// Otherwise null, with *error saying why.
std::optional<std::vector<uint8_t>> readSysfsFile(const std::filesystem::path &path, size_t maxBytes,
                                                  std::string *error = nullptr);

// An attribute's text up to its first NUL, trailing new lines and blanks removed; at most
// kMaxSysfsAttributeBytes. Null when the file cannot be read that way.
std::optional<std::string> readSysfsAttribute(const std::filesystem::path &path, std::string *error = nullptr);

} // namespace lumavue
