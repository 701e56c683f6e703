#pragma once

#include <string>

namespace lumavue {

// Operations report a failure by returning false or null and, when the caller asked for it,
// a text saying why.
inline void setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace lumavue
