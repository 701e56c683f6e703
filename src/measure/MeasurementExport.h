#pragma once

// The figures on the picture written out for other tools: a CSV table (one row per figure, the
// values its label shows next to the same values in pixels) and an SVG drawing of the figures
// at picture size with their labels. Both come from the same figure geometry that draws the
// overlay, so the exported values are exactly the label texts.

#include "measure/Shape.h"
#include "measure/ShapeDraw.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumavue {

struct MeasurementExportContext {
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    float pixelsPerUnit = -1.0f; // <= 0: uncalibrated (only angles carry values then)
    std::string unit = "mm";     // "mm" or "μm"
    std::string calibrationName; // empty when none is in use
    OverlayStyle style;          // colours and label size for the SVG
};

// One value of a figure: what it is, the label's number and unit, and the number in pixels.
struct FigureValue {
    std::string quantity; // "length", "radius", "area", "angle", ...
    std::string value;    // exactly as the label shows it; empty when uncalibrated
    std::string unit;     // "mm", "mm^2", "°"; empty when uncalibrated
    std::string pixels;   // the same measurement in pixels (px or px^2); empty for an angle
};

struct FigureRecord {
    int32_t number = 0;  // 1-based, in drawing order
    std::string kind;    // "line", "parallel lines", "circle", ...
    std::string label;   // the label's lines joined by a line feed (a text note: its text)
    std::vector<FigureValue> values;
    std::vector<Point2D> points; // the figure's defining points (pencil: first and last)
};

// Kind names by shape type (1 line ... 9 arrow); empty for any other type.
std::string_view figureKindName(int32_t type);

// The figures that can be exported, in drawing order; shapes of unknown type or that draw
// nothing (a click without movement) are left out.
std::vector<FigureRecord> measurementRecords(const std::vector<SHAPE> &shapes, const MeasurementExportContext &context);

// RFC 4180: a header row, then one row per figure, CRLF line ends, fields quoted when they hold
// a comma, quote, CR or LF (quotes doubled), UTF-8, "." as decimal point whatever the locale.
std::string measurementsCsv(const std::vector<FigureRecord> &records, const MeasurementExportContext &context);
// One CSV field, quoted when needed.
std::string csvField(std::string_view text);

// A standalone SVG 1.1 document of pictureWidth x pictureHeight user units (image pixels) with
// one group per figure and its label as text.
std::string measurementsSvg(const std::vector<SHAPE> &shapes, const MeasurementExportContext &context,
                            std::string_view title = {});
// Text made safe for XML character data and attribute values; characters XML 1.0 forbids are dropped.
std::string xmlEscape(std::string_view text);

} // namespace lumavue
