/*
 * Builds label texts from a number with three fixed decimals and the strings around it. The
 * measurement export cuts its values back out of these texts, so a change of layout here has to be
 * matched there.
 */
#include "measure/LabelFormat.h"

#include <charconv>

namespace lumavue {

namespace {

void appendThreeDecimals(std::string& out, double value)
{
    // Room for the largest double in fixed notation (309 integer digits), so this never fails.
    char buffer[320];
    // Rounds instead of truncating: 18.8496 becomes "18.850".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    out.append(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

} // namespace

std::string formatMeasureLabel(std::string_view prefix, double value, std::string_view unit,
                               std::string_view suffix)
{
    std::string label;
    label.reserve(prefix.size() + 16 + unit.size() + suffix.size());
    label.append(prefix);
    appendThreeDecimals(label, value);
    label.append(unit);
    label.append(suffix);
    return label;
}

std::string formatDegreesLabel(double degrees)
{
    std::string label;
    appendThreeDecimals(label, degrees);
    label.append("\u00b0");
    return label;
}

} // namespace lumavue
