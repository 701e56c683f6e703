#pragma once

#include <string>
#include <string_view>

namespace lumavue {

// Measurement label texts: a value with three decimals followed directly by the unit, with an
// optional prefix and suffix, e.g. "R:3.000mm", "S:28.274mm^2". Formatting is independent of the
// process locale (a Qt application adopts the user's locale, which could turn the point into a
// comma).
std::string formatMeasureLabel(std::string_view prefix, double value, std::string_view unit,
                               std::string_view suffix = {});

// An angle label: three decimals and the degree sign, e.g. "90.000°".
std::string formatDegreesLabel(double degrees);

} // namespace lumavue
