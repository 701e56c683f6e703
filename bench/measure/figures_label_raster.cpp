// Cost of one three-line circle label (ink measurement, rasterisation and the scan into point
// vertices) against a reference that clears and scans the whole 1920 x 256 text bitmap for each
// line, the floor of a rasteriser that does not track where it drew. Report the ratio
// Reference / LabelBlock from the same run.

#include "measure/CircleFigures.h"
#include "measure/TextPlacement.h"
#include "measure/qt/QtTextRasteriser.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cstring>
#include <vector>

namespace {

using namespace lumavue;

QFont benchFont()
{
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    QFont font = QtTextRasteriser::overlayFont(26);
    if (QFile::exists(path)) {
        const int id = QFontDatabase::addApplicationFont(path);
        if (id >= 0)
            font.setFamily(QFontDatabase::applicationFontFamilies(id).value(0));
    }
    return font;
}

const char* const kLines[3] = {"R:12.345mm", "C:77.567mm", "S:478.797mm^2"};
const ClipSpace kClip{1920, 1080};
const Color4 kColour{1.0f, 1.0f, 0.0f, 1.0f};

void LabelBlock(benchmark::State& state)
{
    QtTextRasteriser raster(benchFont());
    TextPlacement placement(raster);
    MyDataArray<PointVertex> points;
    for (auto _ : state) {
        points.clear();
        placement.add3TextToPointVector(points, kClip, kLines[0], kLines[1], kLines[2], {800, 500},
                                        false, kColour);
        benchmark::DoNotOptimize(points.data);
    }
    state.counters["vertices"] = points.count;
}
BENCHMARK(LabelBlock)->Unit(benchmark::kMicrosecond);

// Per line: clear the whole bitmap, then scan all 256 rows over the line's column range.
void Reference(benchmark::State& state)
{
    QtTextRasteriser raster(benchFont());
    std::vector<std::uint8_t> bitmap(size_t(TextRasteriser::kBitmapWidth) *
                                     TextRasteriser::kBitmapHeight * 4);
    double widths[3];
    for (int k = 0; k < 3; ++k)
        widths[k] = raster.inkSize(kLines[k]).width;
    MyDataArray<PointVertex> points;
    for (auto _ : state) {
        points.clear();
        for (int k = 0; k < 3; ++k) {
            std::memset(bitmap.data(), 0, bitmap.size());
            benchmark::ClobberMemory();
            scanTextBitmap(TextBitmapView{bitmap.data(), TextRasteriser::kBitmapWidth,
                                          TextRasteriser::kBitmapHeight,
                                          TextRasteriser::kBitmapWidth * 4},
                           points, kClip, {800, 500}, widths[k]);
        }
        benchmark::DoNotOptimize(points.data);
    }
}
BENCHMARK(Reference)->Unit(benchmark::kMicrosecond);

// The circle raster of a 200-pixel radius, for scale.
void CircleRaster(benchmark::State& state)
{
    MyDataArray<PointVertex> points;
    for (auto _ : state) {
        points.clear();
        drawCircleRaster(points, kClip, {960, 540}, {1160, 540}, kColour);
        benchmark::DoNotOptimize(points.data);
    }
    state.counters["vertices"] = points.count;
}
BENCHMARK(CircleRaster)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
