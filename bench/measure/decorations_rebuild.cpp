// Full rebuilds with the overlays that belong to no figure, on a 1920 x 1080 picture:
//  - CalibrationLineRebuild: the rebuild that runs on every pointer motion and handle drag while
//    calibrating (the arrays hold only the calibration line; 100 figures are kept but hidden).
//    Goal: under 0.2 ms.
//  - GridWithFigures: the grid reticle, calibrated, and N labelled circles (figures unchanged).
//    Goal at 100 figures: under 8 ms.
//  - SettingsChange: every figure and label drawn again after a settings change (colours), from
//    10 to 400 labelled circles. Goal at 100 figures: under 8 ms.
// Each reports "x_upload", its ratio against one copy of both arrays (the renderer's per-frame
// work) measured in the same run.
//
//   build/bench/measure/measure_decorations_rebuild --benchmark_counters_tabular=true

#include "measure/PointerInteraction.h"
#include "measure/ShapeModel.h"
#include "measure/TextPlacement.h"
#include "measure/ViewDecorations.h"
#include "measure/qt/QtTextRasteriser.h"
#include "support/LabelledCircles.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstring>
#include <vector>

namespace lumavue {
namespace {

class Host final : public PointerViewport, public DecorationsHost {
public:
    int32_t zoomStep() const override { return ShapeModel::kOneToOneStep; }
    Point2D viewLocation() const override { return {}; }
    void offsetLocationTo(float, float) override {}
    void viewLocationDidChange(Point2D) override {}
    double viewLocationX() const override { return 0; }
    double containerWidth() const override { return 1670; }
    void rebuildOverlays() override { model->redrawLinesAndPoints(); }
    ShapeModel *model = nullptr;
};

// A calibrated 1920 x 1080 picture (750 px/mm) with `figures` labelled circles.
struct Scene {
    explicit Scene(int figures)
        : rasteriser(QtTextRasteriser::overlayFont(26)), text(rasteriser), decorations(model, host),
          pointer(model, host)
    {
        host.model = &model;
        model.setTextureSize(1920, 1080);
        model.setOverlayText(&text);
        model.setDecorations(&decorations);
        pointer.setCalibrationTarget(&decorations);
        decorations.setCalibration(750.0f, 0);
        bench::addLabelledCircles(model, figures, 1920, 1080);
        model.setOperation(OprDrag);
        model.redrawLinesAndPoints();
    }

    QtTextRasteriser rasteriser;
    TextPlacement text;
    ShapeModel model;
    Host host;
    ViewDecorations decorations;
    PointerInteraction pointer;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reportAgainstUpload(benchmark::State &state, const ShapeModel &model, double secondsPerIteration)
{
    constexpr int kRounds = 200;
    std::vector<PointVertex> lines(size_t(model.totalLines().count)), points(size_t(model.totalPoints().count));
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        std::memcpy(lines.data(), model.totalLines().data, lines.size() * sizeof(PointVertex));
        std::memcpy(points.data(), model.totalPoints().data, points.size() * sizeof(PointVertex));
        benchmark::DoNotOptimize(lines.data());
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    const double upload = secondsSince(start) / kRounds;
    state.counters["upload_us"] = upload * 1e6;
    state.counters["x_upload"] = upload > 0 ? secondsPerIteration / upload : 0;
    state.counters["vertices"] = double(model.totalLines().count + model.totalPoints().count);
}

// Pointer motion over the handles while calibrating: each motion that changes the hovered
// handle, and each handle drag step, rebuilds the arrays.
void BM_CalibrationLineRebuild(benchmark::State &state)
{
    Scene scene(100);
    scene.decorations.startCalibration(1670, 1920);
    scene.model.redrawLinesAndPoints();
    const int left = scene.decorations.calibrationLine().left;
    bool over = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        over = !over;
        scene.pointer.mouseMoved(PointerEvent{Point2D{double(over ? left : left - 40), 540}, Point2D{}});
    }
    reportAgainstUpload(state, scene.model, secondsSince(start) / double(state.iterations()));
}

void BM_GridWithFigures(benchmark::State &state)
{
    Scene scene(int(state.range(0)));
    scene.decorations.setScaleType(ReticleGrid);
    scene.model.redrawLinesAndPoints();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        scene.model.redrawLinesAndPoints();
    reportAgainstUpload(state, scene.model, secondsSince(start) / double(state.iterations()));
}

void BM_SettingsChange(benchmark::State &state)
{
    Scene scene(int(state.range(0)));
    scene.decorations.setScaleType(ReticleCrosshair);
    OverlayStyle style = scene.model.style();
    bool flip = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        flip = !flip;
        style.textColor = flip ? RgbColor{1.0f, 1.0f, 0.0f} : RgbColor{0.0f, 0.9f, 0.9f};
        scene.model.setStyle(style);
        scene.model.invalidateDrawings();
        scene.model.redrawLinesAndPoints();
    }
    reportAgainstUpload(state, scene.model, secondsSince(start) / double(state.iterations()));
}

} // namespace
} // namespace lumavue

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("CalibrationLineRebuild", lumavue::BM_CalibrationLineRebuild)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("GridWithFigures", lumavue::BM_GridWithFigures)
        ->Arg(100)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SettingsChange", lumavue::BM_SettingsChange)
        ->Arg(10)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
