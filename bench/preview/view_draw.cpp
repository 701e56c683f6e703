// GUI-thread cost of one drawn preview frame: camera texture upload, the overlay layer when it
// changed, the view pass and the surface's buffer swap (no read-back).
// Reference in the same run: one plain copy of the frame's bytes, so the figures read as
// "a draw costs N frame copies" whatever the machine. BM_DrawNewFrame is the whole refresh
// through the event loop; BM_DrawCallbackOnly is the view's own share of it.
//
// Run under a display large enough for 1920x1080, e.g.
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/preview/bench_preview_view_draw
// With LP_NUM_THREADS=0 Mesa's llvmpipe renders on the calling thread, so the CPU time column
// is the whole cost of a refresh on the GUI thread, undisturbed by other load on the machine
// (with its worker threads, CPU time misses their share and wall time counts the wait for them).
#include "measure/ClipSpace.h"
#include "measure/Shape.h"
#include "preview/view/PreviewView.h"
#include "support/LabelledCircles.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace lumavue;

namespace {

VideoFramePtr patternFrame(int w, int h, int seed)
{
    auto f = std::make_shared<VideoFrame>();
    f->allocate(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = f->row(y);
        for (int x = 0; x < w; ++x) {
            row[4 * x + 0] = uint8_t(x + seed);
            row[4 * x + 1] = uint8_t(y);
            row[4 * x + 2] = uint8_t(x ^ y);
            row[4 * x + 3] = 255;
        }
    }
    return f;
}

// Gives the benchmark the draw callback itself, without the window-system flush around it.
class BenchView : public PreviewView {
public:
    using PreviewView::PreviewView;
    void drawOnce()
    {
        makeCurrent();
        paintGL();
        context()->functions()->glFinish();
        doneCurrent();
    }
};

// A container exactly the picture's size, so the 1:1 step shows the whole picture.
struct Stage {
    std::unique_ptr<QWidget> container;
    BenchView *view = nullptr;
    std::vector<VideoFramePtr> frames;

    Stage(int w, int h, int step)
    {
        container = std::make_unique<QWidget>();
        container->resize(w, h);
        view = new BenchView(container.get());
        container->show();
        for (int i = 0; i < 500 && !(container->windowHandle() && container->windowHandle()->isExposed()); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int i = 0; i < 2; ++i)
            frames.push_back(patternFrame(w, h, i * 40));
        view->updateVideoFrame(frames[0]);
        for (int i = 0; i < 500 && (view->ratio() != 2 || view->drawnFrameCount() == 0); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        view->zoomTo(step);
        refresh();
    }
    // One refresh through the event loop, as at display rate: paintGL, then the window flush.
    void refresh()
    {
        const int before = view->drawnFrameCount();
        view->refresh();
        // Block between events: the surface's update arrives on a timer, and spinning until
        // then would count the wait as the refresh's CPU time.
        while (view->drawnFrameCount() == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Waits until the GPU (llvmpipe: the CPU) has finished the work of the refresh.
    void finish()
    {
        view->makeCurrent();
        view->context()->functions()->glFinish();
        view->doneCurrent();
    }
};

void BM_FrameCopyReference(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const VideoFramePtr src = patternFrame(w, h, 0);
    std::vector<uint8_t> dst(src->pixels.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src->pixels.data(), dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}

// A new camera frame every refresh: upload, the view pass with the overlay layer, the swap.
void BM_DrawNewFrame(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Stage stage(w, h, int(state.range(2)));
    if (stage.view->drawnFrameCount() == 0) {
        state.SkipWithError("the preview drew nothing (no GL 3.3 core context?)");
        return;
    }
    // 200 segments and state.range(3) label points (2 000: a modest overlay; 172 000: about
    // 100 labelled figures, 5.5 MB of point vertices), drawn at the 1:1 step only.
    const ClipSpace clip{w, h};
    std::vector<PointVertex> lines, points;
    for (int i = 0; i < 200; ++i) {
        lines.push_back(clip.vertex({double(i), 10.0}, {1, 1, 0, 1}));
        lines.push_back(clip.vertex({double(i), 300.0}, {1, 1, 0, 1}));
    }
    // The points are spread over the whole picture, as figures all over it would be, so the
    // overlay layer is laid over all of it.
    const int pointCount = int(state.range(3));
    for (int i = 0; i < pointCount; ++i)
        points.push_back(clip.vertex({double(10 + (i * 37) % (w - 20)), double(20 + (i / 50) % (h - 40))}, {0, 0, 1, 1}));
    stage.view->setOverlayVertices(lines.data(), int(lines.size()), points.data(), int(points.size()));

    size_t i = 0;
    const int drawnBefore = stage.view->drawnFrameCount();
    for (auto _ : state) {
        state.PauseTiming();
        stage.view->updateVideoFrame(stage.frames[++i % 2]);
        state.ResumeTiming();
        stage.refresh();
        stage.finish();
    }
    // Every timed refresh must really have drawn (a refresh that skipped would flatter the figure).
    state.counters["drawsPerIteration"] =
        double(stage.view->drawnFrameCount() - drawnBefore) / double(state.iterations());
}

// The draw callback alone (upload and the view pass, finished on the GPU), without the
// window-system flush: what the view itself costs the GUI thread.
void BM_DrawCallbackOnly(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Stage stage(w, h, int(state.range(2)));
    if (stage.view->drawnFrameCount() == 0) {
        state.SkipWithError("the preview drew nothing (no GL 3.3 core context?)");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stage.view->updateVideoFrame(stage.frames[++i % 2]);
        state.ResumeTiming();
        stage.view->drawOnce();
    }
}

// No new frame: the picture is re-composed so that overlay edits show at display rate.
void BM_RedrawSameFrame(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Stage stage(w, h, 2);
    if (stage.view->drawnFrameCount() == 0) {
        state.SkipWithError("the preview drew nothing (no GL 3.3 core context?)");
        return;
    }
    for (auto _ : state) {
        stage.refresh();
        stage.finish();
    }
}

// One pointer drag step on the oldest of `figures` labelled circles (the longest tail of the
// arrays after its run), drawn at once: the model's splice, the upload of the changed vertices,
// the overlay layer drawn again, the view pass and the swap. The picture is 1280 x 960 at 1:1
// and does not change.
void BM_DragLabelledCircle(benchmark::State &state)
{
    Stage stage(1280, 960, 2);
    if (stage.view->drawnFrameCount() == 0) {
        state.SkipWithError("the preview drew nothing (no GL 3.3 core context?)");
        return;
    }
    PreviewView &view = *stage.view;
    ShapeModel &model = view.shapeModel();
    view.setCalibration(12.5f, 0);
    const int figures = int(state.range(0));
    bench::addLabelledCircles(model, figures, 1280, 960);
    view.changeOperation(OprDrag);
    view.preferencesDidChange(); // lays every figure out
    stage.refresh();

    const QPoint centre(60, 60);
    QTest::mousePress(&view, Qt::LeftButton, {}, centre);
    if (model.iSelectedShape() != 0) {
        state.SkipWithError("the circle was not selected");
        return;
    }
    int step = 1;
    const int drawnBefore = view.drawnFrameCount();
    for (auto _ : state) {
        QTest::mouseMove(&view, centre + QPoint(step, 0));
        step = step > 0 ? 0 : 1;
        stage.refresh();
        stage.finish();
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, centre + QPoint(step, 0));
    state.counters["vertices"] = double(model.totalLines().count + model.totalPoints().count);
    state.counters["drawsPerIteration"] =
        double(view.drawnFrameCount() - drawnBefore) / double(state.iterations());
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({640, 480, 2})->Args({1280, 720, 2})->Args({1920, 1080, 2});
}

} // namespace

BENCHMARK(BM_FrameCopyReference)->Apply(sizes);
BENCHMARK(BM_DrawNewFrame)
    ->Args({640, 480, 2, 2000})->Args({1280, 720, 2, 2000})->Args({1920, 1080, 2, 2000})
    ->Args({1920, 1080, 2, 172000})->Args({640, 480, 5, 2000})->Args({1920, 1080, 1, 2000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawCallbackOnly)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawSameFrame)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragLabelledCircle)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
