// Cost of editing one labelled figure (re-raster of its three-line label and one splice into the
// view-wide arrays) and of a full rebuild (figures unchanged, and all redrawn after a settings
// change), with 10, 100 and 400 labelled circles present. The
// reference is one copy of both view-wide arrays, the work the renderer does for every frame it
// shows; the "x_upload" counters are the ratios against it.
//
//   build/bench/measure/measure_model_drag_rebuild --benchmark_counters_tabular=true

#include "measure/PointerInteraction.h"
#include "measure/ShapeModel.h"
#include "measure/TextPlacement.h"
#include "measure/qt/QtTextRasteriser.h"
#include "support/LabelledCircles.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace lumavue {
namespace {

class FixedViewport final : public PointerViewport {
public:
    int32_t zoomStep() const override { return ShapeModel::kOneToOneStep; }
    Point2D viewLocation() const override { return {}; }
    void offsetLocationTo(float, float) override {}
    void viewLocationDidChange(Point2D) override {}
};

// A 1280 x 960 picture with `figures` calibrated circles of radius 30 to 69 laid out on a grid,
// each with its R / C / S label.
struct Scene {
    explicit Scene(int figures)
        : rasteriser(QtTextRasteriser::overlayFont(26)), text(rasteriser),
          pointer(model, viewport)
    {
        model.setTextureSize(1280, 960);
        model.setOverlayText(&text);
        model.setCalibration(12.5f, 0);
        model.setZoomPos(2);
        bench::addLabelledCircles(model, figures, 1280, 960);
        model.setOperation(OprDrag);
        model.redrawLinesAndPoints();
    }

    QtTextRasteriser rasteriser;
    TextPlacement text;
    ShapeModel model;
    FixedViewport viewport;
    PointerInteraction pointer;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The per-frame copy of both arrays to the GPU's buffers, as the renderer does it.
double uploadSeconds(const ShapeModel& model, std::vector<PointVertex>& lines,
                     std::vector<PointVertex>& points)
{
    constexpr int kRounds = 200;
    lines.resize(size_t(model.totalLines().count));
    points.resize(size_t(model.totalPoints().count));
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        std::memcpy(lines.data(), model.totalLines().data, lines.size() * sizeof(PointVertex));
        std::memcpy(points.data(), model.totalPoints().data, points.size() * sizeof(PointVertex));
        benchmark::DoNotOptimize(lines.data());
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    return secondsSince(start) / kRounds;
}

void reportAgainstUpload(benchmark::State& state, const Scene& scene, double secondsPerIteration)
{
    std::vector<PointVertex> lines, points;
    const double upload = uploadSeconds(scene.model, lines, points);
    state.counters["upload_us"] = upload * 1e6;
    state.counters["x_upload"] = upload > 0 ? secondsPerIteration / upload : 0;
    state.counters["vertices"] =
        double(scene.model.totalLines().count + scene.model.totalPoints().count);
}

// One pointer drag event moving the OLDEST circle (the largest tail to move in the splice):
// its circle and label are regenerated and spliced. Alternating directions keeps it in place.
void BM_DragLabelledCircle(benchmark::State& state)
{
    Scene scene(int(state.range(0)));
    const Point2D centre = scene.model.shapes()[0].pt1;
    scene.pointer.mouseDown(PointerEvent{centre, Point2D{0, 0}});
    if (scene.model.iSelectedShape() != 0) {
        state.SkipWithError("the circle was not selected");
        return;
    }
    double step = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.pointer.mouseDragged(PointerEvent{centre, Point2D{step, 0}});
        step = step > 0 ? 0 : 1;
    }
    const double perEvent = secondsSince(start) / double(state.iterations());
    scene.pointer.mouseUp(PointerEvent{centre, Point2D{step, 0}});
    reportAgainstUpload(state, scene, perEvent);
}

// The rebuilds of a reticle change, a zoom-indicator change or the end of a calibration: the
// prefix is drawn again and every figure's unchanged vertices are laid out anew.
void BM_FullRebuild(benchmark::State& state)
{
    Scene scene(int(state.range(0)));
    int zoomPos = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        zoomPos = zoomPos % 5 + 1;
        scene.model.setZoomPos(zoomPos);
        scene.model.redrawLinesAndPoints();
    }
    reportAgainstUpload(state, scene, secondsSince(start) / double(state.iterations()));
}

// The rebuild after a settings change (colours, label size): every figure and label is drawn
// again.
void BM_FullRebuildAllRedrawn(benchmark::State& state)
{
    Scene scene(int(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.model.setStyle(scene.model.style());
        scene.model.redrawLinesAndPoints();
    }
    reportAgainstUpload(state, scene, secondsSince(start) / double(state.iterations()));
}

} // namespace
} // namespace lumavue

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("DragLabelledCircle", lumavue::BM_DragLabelledCircle)
        ->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("FullRebuild", lumavue::BM_FullRebuild)
        ->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FullRebuildAllRedrawn", lumavue::BM_FullRebuildAllRedrawn)
        ->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
