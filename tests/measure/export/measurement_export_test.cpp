/*
 * Checks how drawn figures are turned into records, and how measurements are written as CSV and
 * SVG. The helpers build figures and a context that holds picture size, scale and unit. Records
 * are made from the figures and the context first, and the CSV is written from those records,
 * while the SVG is made straight from the figures. The output is read back by a small CSV reader
 * and by Qt's XML reader, so the tests compare what a consumer would see.
 */
#include "measure/MeasurementExport.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>

using namespace lumavue;

namespace {

// The third point stays unset unless given, which is how a concentric pair with only its first
// circle is expressed.
SHAPE shape(int32_t type, Point2D a, Point2D b, Point2D c = kUnsetPoint)
{
    SHAPE s;
    s.type = type;
    s.pt1 = a;
    s.pt2 = b;
    s.pt3 = c;
    return s;
}

SHAPE note(Point2D at, std::string text)
{
    SHAPE s = shape(OprText, at, kUnsetPoint);
    // The figure holds its text through a shared pointer to a constant string, so copies of the
    // figure share one text.
    s.text = std::make_shared<const std::string>(std::move(text));
    return s;
}

SHAPE pencil(std::initializer_list<Point2D> points)
{
    // The list must not be empty, since its first point is read here. That point is stored twice,
    // as pt1 and as the start of the path.
    SHAPE s = shape(OprPencil, *points.begin(), kUnsetPoint);
    for (Point2D p : points)
        s.path.append(p);
    return s;
}

// A plain RFC 4180 reader: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<std::vector<std::string>> readCsv(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // The flag decides what a comma or a line break means: inside quotes they are content, outside
    // they end a field or a row. The input "a,b",c followed by CRLF gives one row with the fields
    // a,b and c.
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote must be tested before the single one, or the first of the pair
            // would close the field. The second of the pair is then skipped.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            // A moved-from string has no guaranteed content, so it is cleared before it is filled
            // again.
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only the CRLF pair ends a row. The last field has no comma after it and is stored
            // here.
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Anything still held here was not closed by CRLF and would be missing from the rows.
    EXPECT_TRUE(field.empty() && row.empty()) << "the last row ends with CRLF";
    return rows;
}

MeasurementExportContext calibratedContext()
{
    MeasurementExportContext c;
    c.pictureWidth = 640;
    c.pictureHeight = 480;
    // Ten pixels make one mm, so lengths in the tables are pixels divided by 10 and areas are
    // divided by 100.
    c.pixelsPerUnit = 10.0f;
    c.unit = "mm";
    c.calibrationName = "Stage 10x";
    return c;
}

} // namespace

TEST(MeasurementExport, EachKindCarriesItsLabelValuesAndTheirPixels)
{
    // Expected numbers are text, so the three decimals are checked as well. The circle's second
    // point lies on its rim: (30, 40) from the centre gives a radius of 50 pixels, or 5.000mm. The
    // rectangle's 30 x 40 = 1200 square pixels give 12.000mm^2. An angle needs no scale and has no
    // pixel value, and arrows, strokes and notes carry no values.
    struct Case {
        SHAPE figure;
        const char *kind;
        const char *label;
        std::vector<std::array<const char *, 4>> values; // quantity, value, unit, pixels
    } cases[] = {
        {shape(OprLine, {0, 0}, {30, 40}), "line", "5.000mm", {{"length", "5.000", "mm", "50.000"}}},
        {shape(OprParallelLines, {100, 100}, {300, 100}, {200, 150}), "parallel lines", "5.000mm",
         {{"distance", "5.000", "mm", "50.000"}}},
        {shape(OprCircle, {100, 100}, {130, 140}), "circle", "R:5.000mm\nC:31.416mm\nS:78.540mm^2",
         {{"radius", "5.000", "mm", "50.000"},
          {"circumference", "31.416", "mm", "314.159"},
          {"area", "78.540", "mm^2", "7853.981"}}}, // float32, as the labels compute
        {shape(OprConcentricCircles, {200, 200}, {210, 200}, {230, 200}), "concentric circles",
         "R1:1.000mm\nR2:3.000mm\nD:2.000mm",
         {{"radius 1", "1.000", "mm", "10.000"}, {"radius 2", "3.000", "mm", "30.000"},
          {"difference", "2.000", "mm", "20.000"}}},
        {shape(OprConcentricCircles, {200, 200}, {210, 200}), "concentric circles", "R1:1.000mm",
         {{"radius 1", "1.000", "mm", "10.000"}}},
        {shape(OprRectangle, {10, 20}, {40, 60}), "rectangle", "3.000x4.000mm\nS:12.000mm^2",
         {{"width", "3.000", "mm", "30.000"}, {"height", "4.000", "mm", "40.000"},
          {"area", "12.000", "mm^2", "1200.000"}}},
        {shape(OprAngle, {0, 0}, {10, 0}, {0, 10}), "angle", "90.000\u00b0", {{"angle", "90.000", "\u00b0", ""}}},
        {shape(OprArrow, {100, 100}, {100, 50}), "arrow", "", {}},
        {pencil({{1, 2}, {3, 4}, {5, 6}}), "pencil", "", {}},
        {note({50, 60}, "solder joint"), "text", "solder joint", {}},
    };
    std::vector<SHAPE> shapes;
    for (const Case &c : cases)
        shapes.push_back(c.figure);
    // One call takes the whole list, so the numbers run on from 1 across the different kinds.
    const std::vector<FigureRecord> records = measurementRecords(shapes, calibratedContext());
    // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].kind);
        const FigureRecord &r = records[i];
        EXPECT_EQ(r.number, int32_t(i + 1));
        EXPECT_EQ(r.kind, cases[i].kind);
        EXPECT_EQ(r.label, cases[i].label);
        ASSERT_EQ(r.values.size(), cases[i].values.size());
        for (size_t k = 0; k < r.values.size(); ++k) {
            EXPECT_EQ(r.values[k].quantity, cases[i].values[k][0]);
            EXPECT_EQ(r.values[k].value, cases[i].values[k][1]);
            EXPECT_EQ(r.values[k].unit, cases[i].values[k][2]);
            EXPECT_EQ(r.values[k].pixels, cases[i].values[k][3]);
        }
    }
    EXPECT_EQ(records[8].points, (std::vector<Point2D>{{1, 2}, {5, 6}})) << "pencil: first and last point";
}

TEST(MeasurementExport, UncalibratedKeepsPixelsAndAnglesButNoUnitValues)
{
    MeasurementExportContext c = calibratedContext();
    // The unit and the calibration name stay filled in, which shows that the scale alone decides
    // whether they are exported.
    c.pixelsPerUnit = -1.0f;
    const std::vector<SHAPE> shapes = {shape(OprLine, {0, 0}, {30, 40}), shape(OprAngle, {0, 0}, {10, 0}, {0, 10}),
                                       shape(OprRectangle, {5, 5}, {5, 5})}; // a click: draws nothing
    const std::vector<FigureRecord> records = measurementRecords(shapes, c);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].label, "");
    EXPECT_EQ(records[0].values[0].value, "");
    EXPECT_EQ(records[0].values[0].unit, "");
    EXPECT_EQ(records[0].values[0].pixels, "50.000");
    EXPECT_EQ(records[1].values[0].value, "90.000");

    const auto rows = readCsv(measurementsCsv(records, c));
    // One header and two records; the rectangle without any size produced no record.
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> &header = rows[0];
    // Finds columns by header name, so the checks do not depend on column order. The name must
    // exist in the header: a miss gives header.size(), which is past the end of the row.
    const auto column = [&](const char *name) { return size_t(std::find(header.begin(), header.end(), name) - header.begin()); };
    EXPECT_EQ(rows[1][column("calibration")], "") << "no calibration is in use";
    EXPECT_EQ(rows[1][column("pixels per unit")], "");
    EXPECT_EQ(rows[1][column("picture width")], "640");
}

TEST(MeasurementExport, CsvQuotesAndRoundTripsThroughAReader)
{
    // A comma, a quote, a line feed or a lone carriage return makes the field quoted, and quotes
    // inside it are doubled. An empty text stays empty, without quotes.
    struct Quote {
        const char *in, *out;
    } quotes[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"", ""},
        {"50\u03bcm", "50\u03bcm"}, // UTF-8 passes through unquoted
    };
    for (const Quote &q : quotes)
        EXPECT_EQ(csvField(q.in), q.out) << q.in;

    MeasurementExportContext c = calibratedContext();
    c.unit = "\u03bcm";
    c.calibrationName = "x40, \"oil\"";
    c.pixelsPerUnit = 0.25f;
    // The note's label holds a comma, quotes and a line break at once, so the CSV has more text
    // lines than rows.
    const std::vector<SHAPE> shapes = {note({10, 10}, "pad 3, \"north\"\nsecond line"),
                                       shape(OprRectangle, {10, 20}, {40, 60})};
    const std::vector<FigureRecord> records = measurementRecords(shapes, c);
    const std::string csv = measurementsCsv(records, c);
    const auto rows = readCsv(csv);
    // Still a header and two records: the break inside the quoted label must not start a new row.
    ASSERT_EQ(rows.size(), 3u);
    // Figures without values must fill their unused columns with empty fields, or later columns
    // would shift.
    for (const auto &row : rows)
        EXPECT_EQ(row.size(), rows[0].size()) << "every row has every column";
    const auto &header = rows[0];
    const auto column = [&](const char *name) { return size_t(std::find(header.begin(), header.end(), name) - header.begin()); };
    EXPECT_EQ(rows[1][column("kind")], "text");
    EXPECT_EQ(rows[1][column("label")], "pad 3, \"north\"\nsecond line");
    EXPECT_EQ(rows[2][column("label")], records[1].label);
    EXPECT_EQ(rows[2][column("value 1")], "120.000"); // 30 px at 0.25 px per μm
    // The third value of a rectangle is its area, so its unit is the context's unit with ^2 added.
    EXPECT_EQ(rows[2][column("unit 3")], "\u03bcm^2");
    EXPECT_EQ(rows[2][column("pixels 3")], "1200.000");
    EXPECT_EQ(rows[2][column("x2")], "40");
    EXPECT_EQ(rows[2][column("calibration")], "x40, \"oil\"");
    EXPECT_EQ(rows[2][column("unit")], "\u03bcm");
    // The scale is written without padding, unlike the measured values with their three decimals.
    EXPECT_EQ(rows[2][column("pixels per unit")], "0.25");
    EXPECT_EQ(rows[2][column("picture height")], "480");
}

TEST(MeasurementExport, SvgIsWellFormedWithOneGroupAndLabelPerFigure)
{
    MeasurementExportContext c = calibratedContext();
    // Four figures go in, but the stroke has a single point. The note contains markup characters
    // and a control character that XML 1.0 does not allow, so plain copying would break the
    // document.
    const std::vector<SHAPE> shapes = {shape(OprLine, {0, 0}, {30, 40}), shape(OprCircle, {600, 450}, {630, 450}),
                                       note({20, 30}, "<&> \"quoted\" \x01 ctrl"), pencil({{1, 1}})};
    const std::string svg = measurementsSvg(shapes, c, "20250203_090507_004");

    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    int groups = 0, circles = 0, paths = 0;
    QStringList texts;
    QString width, height;
    // The reader also reports its end after a syntax error, so the loop stops on bad input and the
    // error is checked before the counts.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("svg")) {
            width = xml.attributes().value("width").toString();
            height = xml.attributes().value("height").toString();
        } else if (name == QLatin1String("g") && xml.attributes().value("id").startsWith(QLatin1String("figure-"))) {
            ++groups;
        } else if (name == QLatin1String("circle")) {
            ++circles;
            // The rim point is 30 pixels from the centre. The radius is in picture pixels, not in
            // mm.
            EXPECT_EQ(xml.attributes().value("r").toString(), "30");
        } else if (name == QLatin1String("path")) {
            ++paths;
        } else if (name == QLatin1String("text")) {
            // Reads through child elements and moves to the closing tag, so the loop does not meet
            // those children. Their texts are joined with nothing between them.
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << svg;
    EXPECT_EQ(width, "640");
    EXPECT_EQ(height, "480");
    EXPECT_EQ(groups, 3) << "a one-point pencil stroke draws nothing and is left out";
    EXPECT_EQ(circles, 1);
    EXPECT_EQ(paths, 2) << "the line's and the circle's segments; the note has no box at rest";
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], "5.000mm");
    // The three label lines run together because the line breaks are not part of the text. A
    // radius of 3 mm gives 2 x pi x 3 = 18.850 and pi x 9 = 28.274.
    EXPECT_EQ(texts[1], "R:3.000mmC:18.850mmS:28.274mm^2");
    // Markup characters come back unchanged after unescaping. The control character is dropped,
    // not replaced, which leaves the two spaces that stood around it.
    EXPECT_EQ(texts[2], "<&> \"quoted\"  ctrl");
}
