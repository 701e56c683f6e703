/*
 * Converts shapes into numbered records, a CSV table and an SVG drawing. The geometry comes from
 * figureGeometry with a context for a resting figure. Record values are not calculated here but
 * cut out of the formatted label texts, once in calibrated units and once at one pixel per unit.
 * measurementsCsv needs the records from measurementRecords, while measurementsSvg starts from the
 * shapes; both producers skip figures by the same tests, so their numbers agree for the same
 * shapes and context.
 */
#include "measure/MeasurementExport.h"

#include "measure/CircleFigures.h"
#include "measure/ShapeGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lumavue {

namespace {

// Where a value sits in a label line: after `prefix`, before the unit (and "^2" for an area).
// Rectangle sizes share their line as "<w>x<h><unit>": part 0 is before the "x", part 1 after.
struct QuantityField {
    // Written into the CSV as the quantity's name.
    const char *name;
    int line;
    // Views a string literal, so it stays valid for the whole run.
    std::string_view prefix;
    // Selects the suffix that labelNumber expects after the number.
    enum Kind { Length, Area, Degrees } kind = Length;
    // -1 takes the whole number text.
    int part = -1;
};

// Line indexes and prefixes in these tables have to repeat what the geometry functions write, such
// as "R:", "C:" and "S:" in circleGeometry. A mismatch raises no error; the value just comes out
// empty.
const QuantityField kLine[] = {{"length", 0, ""}};
const QuantityField kParallel[] = {{"distance", 0, ""}};
const QuantityField kCircle[] = {{"radius", 0, "R:"}, {"circumference", 1, "C:"}, {"area", 2, "S:", QuantityField::Area}};
const QuantityField kConcentricOne[] = {{"radius 1", 0, "R1:"}};
const QuantityField kConcentricTwo[] = {
    {"radius 1", 0, "R1:"}, {"radius 2", 1, "R2:"}, {"difference", 2, "D:"}};
const QuantityField kRectangle[] = {{"width", 0, "", QuantityField::Length, 0},
                                   {"height", 0, "", QuantityField::Length, 1},
                                   {"area", 1, "S:", QuantityField::Area}};
const QuantityField kAngle[] = {{"angle", 0, "", QuantityField::Degrees}};

// Points into one of the constant tables above and owns nothing; the default state means no
// quantities.
struct QuantityFields {
    const QuantityField *first = nullptr;
    size_t count = 0;
};

// The count is deduced from the array, so a table can gain a row without a second place to update.
template <size_t N>
QuantityFields fieldsOf(const QuantityField (&a)[N])
{
    return {a, N};
}

QuantityFields fieldsFor(int32_t type, const FigureLabel &pixelLabel)
{
    switch (type) {
    case OprLine:
        return fieldsOf(kLine);
    case OprParallelLines:
        return fieldsOf(kParallel);
    case OprCircle:
        return fieldsOf(kCircle);
    case OprConcentricCircles:
        // concentricCirclesGeometry writes a single line until the second rim is set and a block
        // afterwards, so the label kind tells which table fits.
        return pixelLabel.kind == FigureLabel::Block ? fieldsOf(kConcentricTwo) : fieldsOf(kConcentricOne);
    case OprRectangle:
        return fieldsOf(kRectangle);
    case OprAngle:
        return fieldsOf(kAngle);
    default:
        // Pencil, text and arrow figures end up here and are exported without quantities.
        return {};
    }
}

// "R:3.000mm" with prefix "R:" and suffix "mm" gives "3.000"; a text that does not fit gives an
// empty view. The length is tested first so that prefix and suffix cannot overlap and the last
// substr cannot start before the text.
std::string_view stripped(std::string_view text, std::string_view prefix, std::string_view suffix)
{
    if (text.size() < prefix.size() + suffix.size() || text.substr(0, prefix.size()) != prefix
        || text.substr(text.size() - suffix.size()) != suffix)
        return {};
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// The number a label line shows for one quantity, as text; empty when the line has no such value.
std::string labelNumber(const FigureLabel &label, const QuantityField &field, std::string_view unit)
{
    // A label has three lines, so a larger index would read past them.
    if (label.kind == FigureLabel::None || field.line > 2)
        return {};
    const std::string &line = label.lines[size_t(field.line)];
    std::string suffix;
    // Has to be the same character that formatDegreesLabel appends, or nothing would match.
    if (field.kind == QuantityField::Degrees)
        suffix = "\u00b0";
    else {
        suffix = std::string(unit);
        if (field.kind == QuantityField::Area)
            suffix += "^2";
    }
    // The unit goes before the split below, so an "x" inside a unit is not taken for the
    // separator.
    std::string_view number = stripped(line, field.prefix, suffix);
    if (field.part >= 0) {
        const size_t x = number.find('x');
        if (x == std::string_view::npos)
            return {};
        // "4.000x3.000mm" is now "4.000x3.000": part 0 gives "4.000" and part 1 "3.000".
        number = field.part == 0 ? number.substr(0, x) : number.substr(x + 1);
    }
    return std::string(number);
}

// Without a precision, std::to_chars writes the fewest digits that read back as the same value,
// independent of the locale.
std::string shortest(double v)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

// A separate overload for float: 0.1f gives "0.1", whereas widening it to double first would give
// "0.10000000149011612".
std::string shortest(float v)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

// Decimal text for SVG coordinates: at most 3 decimals, no exponent, "." always.
std::string coordinate(double v)
{
    // "nan" and "inf" are not valid SVG numbers and would spoil the attribute.
    if (!std::isfinite(v))
        return "0";
    char buffer[400];
    // Rounding first and then writing the shortest form drops trailing zeros: 12.34567 becomes
    // "12.346" and 5.0 becomes "5".
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::round(v * 1000.0) / 1000.0,
                                 std::chars_format::fixed);
    return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

// Calls for the same export differ just in scale and unit, so the unit and pixel passes describe
// the same resting figure.
DrawContext contextFor(const MeasurementExportContext &c, float pixelsPerUnit, std::string_view unit)
{
    DrawContext d;
    d.clip = ClipSpace{c.pictureWidth, c.pictureHeight};
    // Not selected, hovered or being drawn: the figure as it rests on the picture.
    d.shapeIndex = -2;
    d.pixelsPerUnit = pixelsPerUnit;
    d.unit = unit;
    return d;
}

// Filters out degenerate shapes, such as a circle whose rim lies on its centre.
bool drawsSomething(const FigureGeometry &g)
{
    return !g.segments.empty() || !g.circles.empty() || g.label.kind != FigureLabel::None;
}

std::string joinedLabel(const FigureLabel &label)
{
    std::string text;
    // The label kind sets how many lines count, so leftover text in the other lines is not
    // exported.
    const size_t lines = label.kind == FigureLabel::SingleLine ? 1 : label.kind == FigureLabel::Block ? 3 : 0;
    for (size_t i = 0; i < lines; ++i) {
        // A block with an empty third line joins to two lines without a trailing break.
        if (label.lines[i].empty())
            continue;
        if (!text.empty())
            text += '\n';
        text += label.lines[i];
    }
    return text;
}

std::vector<Point2D> definingPoints(const SHAPE &shape)
{
    switch (shape.type) {
    case OprParallelLines:
    case OprAngle:
        return {shape.pt1, shape.pt2, shape.pt3};
    case OprConcentricCircles:
        // The same test as in concentricCirclesGeometry, so an unset third point of (-1, -1) is
        // not exported as a position.
        if (shape.pt3.x > 0 && shape.pt3.y > 0)
            return {shape.pt1, shape.pt2, shape.pt3};
        return {shape.pt1, shape.pt2};
    case OprPencil:
        if (shape.path.count <= 0 || !shape.path.data)
            return {};
        // Just the ends of the stroke, so the result stays within the three point columns of the
        // CSV.
        return {shape.path[0], shape.path[shape.path.count - 1]};
    case OprText:
        return {shape.pt1};
    default:
        return {shape.pt1, shape.pt2};
    }
}

std::string hexColour(const RgbColor &c)
{
    // 0.5 becomes 127.5, rounds to 128 and prints as "80". The clamp holds a component to two hex
    // digits, so the text and its terminator fill the 8 bytes exactly.
    auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
    return buffer;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The comparison includes the end position, so "a\n" gives "a" and an empty line, and an empty
    // text gives one empty line.
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // Drops the carriage return of a CRLF break, which would otherwise stay at the end of the
        // line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Lines of text near `anchor`: right of and below it like the overlay's labels, flipped to the
// left near the right edge and above it near the bottom edge.
void appendSvgText(std::string &out, const std::vector<std::string> &lines, Point2D anchor,
                   const MeasurementExportContext &c)
{
    if (lines.empty())
        return;
    // A text size of 0 or less is drawn as 1, the same minimum measurementsSvg writes as the font
    // size.
    const double size = std::max(1, c.style.textSize);
    const double lineHeight = size * 1.2;
    const double blockHeight = lineHeight * double(lines.size());
    const bool flipLeft = anchor.x > c.pictureWidth * 0.75;
    const bool flipUp = anchor.y + blockHeight + 8.0 > c.pictureHeight;
    const double x = flipLeft ? anchor.x - 4.0 : anchor.x + 4.0;
    // SVG positions text by its baseline, so one text size is added to get from the top of the
    // block to the first line. With size 10 and two lines the block is 24 high: an anchor at y 50
    // gives 64, or 32 when flipped up.
    const double firstBaseline = flipUp ? anchor.y - 4.0 - blockHeight + size : anchor.y + 4.0 + size;
    out += "    <text x=\"" + coordinate(x) + "\" y=\"" + coordinate(firstBaseline) + "\"";
    // Makes x the right end of the lines, so flipped text grows away from the picture's edge.
    if (flipLeft)
        out += " text-anchor=\"end\"";
    out += ">";
    for (size_t i = 0; i < lines.size(); ++i) {
        // Repeating x returns a line to the left or right margin; dy then moves it down from the
        // previous baseline, which is why the first line has none.
        out += "<tspan x=\"" + coordinate(x) + "\"";
        if (i > 0)
            out += " dy=\"" + coordinate(lineHeight) + "\"";
        out += ">" + xmlEscape(lines[i]) + "</tspan>";
    }
    out += "</text>\n";
}

} // namespace

// Doubles as the filter for both exports: a type with an empty name is left out. The name is also
// written as the SVG class, where a space separates two classes.
std::string_view figureKindName(int32_t type)
{
    switch (type) {
    case OprLine: return "line";
    case OprParallelLines: return "parallel lines";
    case OprCircle: return "circle";
    case OprConcentricCircles: return "concentric circles";
    case OprRectangle: return "rectangle";
    case OprAngle: return "angle";
    case OprPencil: return "pencil";
    case OprText: return "text";
    case OprArrow: return "arrow";
    default: return {};
    }
}

std::vector<FigureRecord> measurementRecords(const std::vector<SHAPE> &shapes, const MeasurementExportContext &context)
{
    std::vector<FigureRecord> records;
    const DrawContext inUnits = contextFor(context, context.pixelsPerUnit, context.unit);
    // The same routines with one pixel per unit and no unit give the values in pixels.
    const DrawContext inPixels = contextFor(context, 1.0f, "");
    // Zero, a negative scale and NaN count as not calibrated.
    const bool calibrated = context.pixelsPerUnit > 0.0f;
    for (const SHAPE &shape : shapes) {
        const std::string_view kind = figureKindName(shape.type);
        if (kind.empty())
            continue;
        const FigureGeometry shown = figureGeometry(shape, inUnits);
        // Skipped before a number is given out, so the numbering has no gaps.
        if (!drawsSomething(shown))
            continue;
        const FigureGeometry pixels = figureGeometry(shape, inPixels);

        FigureRecord record;
        record.number = int32_t(records.size()) + 1;
        record.kind = std::string(kind);
        record.label = joinedLabel(shown.label);
        record.points = definingPoints(shape);
        // Chosen by the pixel label, because circle figures carry no label in units while
        // uncalibrated and the one-circle and two-circle cases would look alike.
        const QuantityFields s = fieldsFor(shape.type, pixels.label);
        for (size_t i = 0; i < s.count; ++i) {
            const QuantityField &field = s.first[i];
            FigureValue v;
            v.quantity = field.name;
            // An angle does not depend on the scale, so it is reported without calibration and its
            // pixel text stays empty.
            if (field.kind == QuantityField::Degrees) {
                v.value = labelNumber(shown.label, field, {});
                v.unit = "\u00b0";
            } else {
                // A radius of 30 pixels at 10 pixels per mm gives value "3.000", unit "mm" and
                // pixels "30.000". Without calibration just the pixel text is filled in.
                if (calibrated) {
                    v.value = labelNumber(shown.label, field, context.unit);
                    v.unit = context.unit + (field.kind == QuantityField::Area ? "^2" : "");
                }
                v.pixels = labelNumber(pixels.label, field, "");
            }
            record.values.push_back(std::move(v));
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::string csvField(std::string_view text)
{
    // Labels of several lines contain a line feed and are therefore quoted.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a field is doubled: 5" becomes "5""".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string measurementsCsv(const std::vector<FigureRecord> &records, const MeasurementExportContext &context)
{
    // Matches the longest quantity table above; a fourth value in a record would be dropped from
    // the row unless this grows too.
    constexpr size_t kValueColumns = 3;
    constexpr size_t kPointColumns = 3;
    // The header fixes the column order that the rows below repeat by hand: 3 leading columns, 12
    // for values, 6 for points and 5 for the calibration and picture, 26 together. A column added
    // in one place has to be added in the other.
    std::vector<std::string> header = {"figure", "kind", "label"};
    for (size_t i = 1; i <= kValueColumns; ++i)
        for (const char *what : {"quantity", "value", "unit", "pixels"})
            header.push_back(std::string(what) + " " + std::to_string(i));
    for (size_t i = 1; i <= kPointColumns; ++i) {
        header.push_back("x" + std::to_string(i));
        header.push_back("y" + std::to_string(i));
    }
    for (const char *name : {"calibration", "unit", "pixels per unit", "picture width", "picture height"})
        header.push_back(name);

    const bool calibrated = context.pixelsPerUnit > 0.0f;
    std::string out;
    auto writeRow = [&out](const std::vector<std::string> &fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ',';
            out += csvField(fields[i]);
        }
        out += "\r\n";
    };
    // Written even without records, so an empty export still names its columns.
    writeRow(header);
    for (const FigureRecord &r : records) {
        std::vector<std::string> row = {std::to_string(r.number), r.kind, r.label};
        for (size_t i = 0; i < kValueColumns; ++i) {
            if (i < r.values.size()) {
                const FigureValue &v = r.values[i];
                row.insert(row.end(), {v.quantity, v.value, v.unit, v.pixels});
            } else {
                // Four empty fields stand in for a missing value, keeping the point columns
                // aligned between rows.
                row.insert(row.end(), 4, std::string());
            }
        }
        for (size_t i = 0; i < kPointColumns; ++i) {
            if (i < r.points.size()) {
                // Coordinates keep their full precision here, unlike the three decimals in the
                // SVG.
                row.push_back(shortest(r.points[i].x));
                row.push_back(shortest(r.points[i].y));
            } else {
                row.insert(row.end(), 2, std::string());
            }
        }
        // Repeated on the rows so that one taken alone can still be interpreted; the picture size
        // is given with or without calibration.
        row.push_back(calibrated ? context.calibrationName : std::string());
        row.push_back(calibrated ? context.unit : std::string());
        row.push_back(calibrated ? shortest(context.pixelsPerUnit) : std::string());
        row.push_back(std::to_string(context.pictureWidth));
        row.push_back(std::to_string(context.pictureHeight));
        writeRow(row);
    }
    return out;
}

// Escapes both kinds of quotes, so the result fits element text as well as attribute values.
std::string xmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall under the
        // control character test below, losing non-ASCII letters.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // XML 1.0 allows no control characters but tab, line feed and carriage return.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                break;
            out += ch;
        }
    }
    return out;
}

std::string measurementsSvg(const std::vector<SHAPE> &shapes, const MeasurementExportContext &context,
                            std::string_view title)
{
    // Negative sizes become 0, as SVG does not allow a negative width or height.
    const std::string w = std::to_string(std::max(0, context.pictureWidth));
    const std::string h = std::to_string(std::max(0, context.pictureHeight));
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox equals the size in pixels, so one SVG unit is one picture pixel and image
    // coordinates go in unscaled.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w + "\" height=\"" + h
        + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    if (!title.empty())
        out += "  <title>" + xmlEscape(title) + "</title>\n";
    const bool calibrated = context.pixelsPerUnit > 0.0f;
    out += "  <desc>";
    if (calibrated)
        out += xmlEscape(shortest(context.pixelsPerUnit) + " pixels per " + context.unit
                         + (context.calibrationName.empty() ? "" : "; calibration \"" + context.calibrationName + "\""));
    else
        out += "Not calibrated: lengths are not labelled";
    out += "; picture " + w + "x" + h + "</desc>\n";
    // Stroke and font are set once here and inherited by the figures; the label groups below
    // override fill and stroke.
    out += "  <g fill=\"none\" stroke=\"" + hexColour(context.style.lineColor)
        + "\" stroke-width=\"1\" font-family=\"sans-serif\" font-size=\"" + std::to_string(std::max(1, context.style.textSize))
        + "\">\n";

    const DrawContext draw = contextFor(context, context.pixelsPerUnit, context.unit);
    const std::string textColour = hexColour(context.style.textColor);
    int32_t number = 0;
    for (const SHAPE &shape : shapes) {
        const std::string_view kind = figureKindName(shape.type);
        if (kind.empty())
            continue;
        const FigureGeometry g = figureGeometry(shape, draw);
        if (!drawsSomething(g))
            continue;
        // Counted after both skips, as in measurementRecords, so "figure-3" is the figure with
        // number 3 in the CSV.
        ++number;
        out += "   <g id=\"figure-" + std::to_string(number) + "\" class=\"" + std::string(kind) + "\">\n";
        if (!g.segments.empty()) {
            out += "    <path d=\"";
            // The segments share one path, with a move and a line for each: (1, 2) to (3, 4) gives
            // "M1 2 L3 4".
            for (size_t i = 0; i < g.segments.size(); ++i) {
                const Segment &s = g.segments[i];
                if (i > 0)
                    out += ' ';
                out += "M" + coordinate(s.from.x) + " " + coordinate(s.from.y) + " L" + coordinate(s.to.x) + " "
                    + coordinate(s.to.y);
            }
            out += "\"/>\n";
        }
        // Uses the rounded radius of the drawn circle, which can be one pixel above the radius its
        // label states.
        for (const CircleOutline &c : g.circles)
            out += "    <circle cx=\"" + coordinate(c.centre.x) + "\" cy=\"" + coordinate(c.centre.y) + "\" r=\""
                + std::to_string(circleRasterRadius(c.centre, c.rim)) + "\"/>\n";
        if (g.label.kind != FigureLabel::None) {
            // Text is filled without an outline, since the inherited stroke would thicken the
            // letters.
            out += "    <g fill=\"" + textColour + "\" stroke=\"none\">\n";
            // A note keeps its own line breaks; a label has its lines.
            const std::vector<std::string> lines = shape.type == OprText ? splitLines(g.label.lines[0])
                                                                         : splitLines(joinedLabel(g.label));
            appendSvgText(out, lines, g.label.anchor, context);
            out += "    </g>\n";
        }
        out += "   </g>\n";
    }
    out += "  </g>\n</svg>\n";
    return out;
}

} // namespace lumavue
