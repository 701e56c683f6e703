#pragma once

// printf-style formatting into std::string for the probe's fixed texts.

#include <string>

namespace lumavue {

std::string formatText(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace lumavue
