// Recording and photo figures, measured in the running application with the virtual
// microscope (bench/record/run.sh drives it and the ffmpeg reference).
//
//   bench_record live <width> <height> <seconds> <raw-out>
//       Records from the virtual microscope with the live preview running; prints dropped
//       frames, the process CPU added per recorded frame, the resident set while recording,
//       and the photo times (GUI thread blocked, time to the finished file). The first 30
//       camera frames are written to <raw-out> (BGRA) for the encoder comparison.
//   bench_record encode <width> <height> <raw-in> <loops>
//       Encodes the raw frames <loops> times with the movie recorder; prints CPU per frame.

#include "app/AppDelegate.h"
#include "app/FileFlows.h"
#include "app/PreviewWindowController.h"
#include "core/HeapTuning.h"
#include "preview/movie/MovieRecorder.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

using namespace lumavue;

namespace {

// Sums user and system time over the whole process, so work done on encoder or camera threads
// counts as well as the GUI thread's. The absolute value means little; callers subtract two
// readings. Each half joins whole seconds and microseconds: 2 s and 500000 µs give 2.5.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The second field of statm is the resident set in pages, hence the page size: 25600 pages of 4096
// bytes make 100 MB. An unreadable file gives 0, which leaves a running maximum as it was.
double residentMegabytes()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs the phases in a fixed order: capture at the wanted size, preview-only baseline, timed
// recording, photos, then a second recording for the raw dump. Failing to get a picture or to open
// the raw file returns 1; a later timeout is only reported on stderr and the run goes on.
int live(int width, int height, int seconds, const QString &rawOut)
{
    // Declared before the delegate, so it is destroyed after it: the settings file, movies and
    // photos stay in place as long as the application objects exist.
    QTemporaryDir dir;
    AppOptions options;
    options.virtualMode = AppOptions::VirtualMode::On;
    options.settingsFile = dir.filePath("Lumavue.conf");
    AppDelegate delegate(options);
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    delegate.preferences().url = dir.path();
    PreviewView *view = window->previewView();
    // qWaitFor keeps processing events while it polls, which a plain sleep on this thread would
    // not do.
    if (!QTest::qWaitFor([&] { return window->isCapturing(); }, 10000)) {
        std::fprintf(stderr, "no capture\n");
        return 1;
    }
    MicroscopePtr m = delegate.catalogue().currentMicroscope();
    ResolutionPtr wanted;
    for (const ResolutionPtr &r : m->resolutions)
        if (r->width == width && r->height == height)
            wanted = r;
    if (!wanted) {
        std::fprintf(stderr, "the virtual microscope offers no %dx%d\n", width, height);
        return 1;
    }
    window->startCaptureSession(m, wanted);
    if (!QTest::qWaitFor([&] { return view->textureWidth() == width && view->drawnFrameCount() > 10; }, 10000)) {
        std::fprintf(stderr, "no picture at %dx%d\n", width, height);
        return 1;
    }
    // Lets the work of switching resolution die down, so that it does not inflate the baseline.
    QTest::qWait(2000);

    // Preview alone, as the baseline the recording adds to.
    const int baselineSeconds = 8;
    // The baseline is a rate, so it can be scaled to a recording of another length: 1.6 s of CPU
    // over 8 s is 0.2 s/s, and 240 frames in that time are 25 to 35 fps's midpoint, 30.
    double cpu0 = processCpuSeconds();
    uint64_t frames0 = window->framesDelivered();
    QTest::qWait(baselineSeconds * 1000);
    const double baselineCpuPerSecond = (processCpuSeconds() - cpu0) / baselineSeconds;
    const double cameraFps = double(window->framesDelivered() - frames0) / baselineSeconds;

    MovieRecorder &recorder = view->movieRecorder();
    const double rssBefore = residentMegabytes();
    bool finished = false;
    const uint64_t delivered0 = window->framesDelivered();
    cpu0 = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    view->startRecord(dir.filePath("bench.mp4"), nullptr, [&](MovieRecorder::Outcome, const QString &) { finished = true; });
    // Marks for bench/memory/run.sh, which samples the process while the recording runs.
    std::fprintf(stderr, "recording started\n");
    double peakRss = 0;
    // Events go on being processed between samples, so the preview keeps running. The peak is the
    // highest of the 250 ms samples; a shorter spike can fall between two of them.
    while (clock.elapsed() < seconds * 1000) {
        QTest::qWait(250);
        peakRss = std::max(peakRss, residentMegabytes());
    }
    std::fprintf(stderr, "recording stopping\n");
    view->stopRecord();
    if (!QTest::qWaitFor([&] { return finished; }, 30000))
        std::fprintf(stderr, "the recording did not finish within 30 s: the figures below are incomplete\n");
    // Clock and CPU are both read after the recording has finished, so the two spans match and
    // include the closing of the file.
    const double recordSeconds = clock.elapsed() / 1000.0;
    const double recordCpu = processCpuSeconds() - cpu0;
    const uint64_t delivered = window->framesDelivered() - delivered0;
    const uint64_t written = recorder.framesWritten(), dropped = recorder.framesDropped();
    // Takes off what the preview alone would have used in the same time. With 5 s of CPU over 10 s
    // and a baseline of 0.2 s/s, 3 s were added; over 300 written frames that is 0.01 s, printed
    // as 10 ms. The lower bound of 1 avoids dividing by zero when nothing was written.
    const double addedCpuPerFrame = (recordCpu - baselineCpuPerSecond * recordSeconds) / double(std::max<uint64_t>(1, written));

    std::printf("size %dx%d: camera %.1f fps, %d s recorded: %llu camera frames, %llu written, %llu dropped (%.2f %%)\n",
                width, height, cameraFps, seconds, static_cast<unsigned long long>(delivered),
                static_cast<unsigned long long>(written), static_cast<unsigned long long>(dropped),
                100.0 * double(dropped) / double(std::max<uint64_t>(1, written + dropped)));
    std::printf("recording_cpu_ms_per_frame %.3f (process CPU %.2f s while recording, preview alone %.2f s/s)\n",
                addedCpuPerFrame * 1000.0, recordCpu, baselineCpuPerSecond);
    std::printf("peak_rss_mb %.1f (%.1f with the preview alone)\n", peakRss, rssBefore);
    std::printf("dropped %llu written %llu\n", static_cast<unsigned long long>(dropped),
                static_cast<unsigned long long>(written));

    // Photos: how long the GUI thread is held, and how long until the file is complete.
    for (bool png : {false, true}) {
        std::vector<double> blocked, total;
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(200);
            bool done = false;
            QElapsedTimer t;
            t.start();
            const bool created = view->saveImageFile({dir.filePath(QStringLiteral("photo%1.%2").arg(i).arg(png ? "png" : "jpg")), png, std::nullopt},
                                                     [&](bool, const QString &) { done = true; });
            // Read as soon as the call returns, before events are processed again, so it holds
            // only the time this thread was kept. The same timer runs on for the total, which
            // therefore includes it.
            blocked.push_back(t.nsecsElapsed() / 1e6);
            if (!created)
                std::fprintf(stderr, "photo %d could not be created\n", i);
            else if (!QTest::qWaitFor([&] { return done; }, 10000))
                std::fprintf(stderr, "photo %d was not finished within 10 s\n", i);
            // Pushed even when a photo failed or timed out, so both vectors hold five entries and
            // the fixed indices below stay valid.
            total.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(blocked.begin(), blocked.end());
        std::sort(total.begin(), total.end());
        // After sorting five values, index 2 is the median and index 4 the maximum: 3, 4, 5, 9, 20
        // give 5 and 20.
        std::printf("photo_%s gui_blocked_ms median %.1f max %.1f, finished_file_ms median %.1f\n", png ? "png" : "jpg",
                    blocked[2], blocked[4], total[2]);
    }

    // A short second recording keeps camera frames for the encoder comparison.
    std::mutex dumpMutex;
    std::vector<VideoFramePtr> dump;
    // The sink and the waiting code both take the mutex around the vector, so the sink may be
    // called from another thread. Frames after the thirtieth are ignored.
    view->setMovieFrameSink([&](const VideoFramePtr &frame) {
        std::lock_guard lock(dumpMutex);
        if (dump.size() < 30)
            dump.push_back(std::make_shared<VideoFrame>(*frame));
    });
    finished = false;
    view->startRecord(dir.filePath("dump.mp4"), nullptr, [&](MovieRecorder::Outcome, const QString &) { finished = true; });
    const bool dumped = QTest::qWaitFor([&] {
        std::lock_guard lock(dumpMutex);
        return dump.size() >= 30;
    }, 10000);
    if (!dumped)
        std::fprintf(stderr, "fewer than 30 camera frames arrived for the encoder comparison\n");
    view->stopRecord();
    if (!QTest::qWaitFor([&] { return finished; }, 10000))
        std::fprintf(stderr, "the second recording did not finish within 10 s\n");
    {
        std::lock_guard lock(dumpMutex);
        QFile raw(rawOut);
        if (!raw.open(QIODevice::WriteOnly))
            return 1;
        // Writes width * 4 bytes per row, so any padding between rows stays out of the file.
        // encode() depends on this when it cuts the file into frames by size alone.
        for (const VideoFramePtr &f : dump)
            for (int y = 0; y < f->height; ++y)
                raw.write(reinterpret_cast<const char *>(f->row(y)), qint64(f->width) * 4);
    }
    window->close();
    return 0;
}

// The raw file has no header, so width and height must be those it was written with. Frames are
// loaded before the CPU reading starts, which keeps file input out of the figure.
int encode(int width, int height, const QString &rawIn, int loops)
{
    QFile raw(rawIn);
    if (!raw.open(QIODevice::ReadOnly))
        return 1;
    const qint64 frameBytes = qint64(width) * height * 4;
    std::vector<VideoFramePtr> frames;
    while (true) {
        // A read shorter than a frame marks the end, and an incomplete last frame is dropped. At
        // 640x480 a frame is 1228800 bytes.
        QByteArray bytes = raw.read(frameBytes);
        if (bytes.size() != frameBytes)
            break;
        auto f = std::make_shared<VideoFrame>();
        f->allocate(width, height);
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char *>(f->pixels.data()));
        frames.push_back(f);
    }
    if (frames.empty())
        return 1;
    QTemporaryDir dir;
    MovieRecorder recorder(100000);
    bool finished = false;
    std::mutex m;
    std::condition_variable cv;
    MovieRecorder::Callbacks callbacks;
    // Sets the flag under the mutex that the final wait uses. As that wait tests the flag, a
    // finish that comes before it is not missed.
    callbacks.didFinish = [&](MovieRecorder::Outcome, const std::string &) {
        std::lock_guard lock(m);
        finished = true;
        cv.notify_all();
    };
    // Starting and closing the movie fall inside the measured span; more loops spread that fixed
    // cost over more frames.
    const double cpu0 = processCpuSeconds();
    recorder.startRecord(dir.filePath("encode.mp4").toStdString(), width, height, callbacks);
    int n = 0;
    // Nothing is appended until the status is 4 or 5. Sleeping between polls keeps the wait from
    // adding much to the measured CPU time.
    while (recorder.recordingStatus() != 4 && recorder.recordingStatus() != 5)
        usleep(1000);
    for (int loop = 0; loop < loops; ++loop) {
        // The frames are reused once the recorder has written them all.
        for (const VideoFramePtr &f : frames) {
            // The counter runs on across loops, so times keep rising: with 30 frames the second
            // loop starts at 30/30, not at 0 again. This changes the shared frame object itself,
            // which is why each loop ends by waiting for the recorder.
            f->presentationTime = MediaTime::make(n++, 30);
            recorder.appendMovieFrame(f);
        }
        recorder.waitUntilIdle();
    }
    recorder.stopRecord();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return finished; });
    const double cpu = processCpuSeconds() - cpu0;
    // Divides by the frames appended, not those written; the written count is printed beside it so
    // that a difference shows.
    std::printf("encode_cpu_ms_per_frame %.3f (%d frames, %llu written)\n", cpu * 1000.0 / n, n,
                static_cast<unsigned long long>(recorder.framesWritten()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As the application does, so that the resident set measured here is the application's.
    tuneHeapForLargeBuffers();
    // The default format has to be in place before the application creates its OpenGL widgets,
    // which take it up when they are made.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Six arguments include the program name, so each mode takes exactly four of its own. Anything
    // else prints the usage and returns 2, distinct from the 1 of a failed run.
    if (args.size() == 6 && args[1] == "live")
        return live(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5]);
    if (args.size() == 6 && args[1] == "encode")
        return encode(args[2].toInt(), args[3].toInt(), args[4], args[5].toInt());
    std::fprintf(stderr, "usage: bench_record live W H SECONDS RAW | encode W H RAW LOOPS\n");
    return 2;
}
