// Time-lapse timing on a real event loop: the scheduler driven by a precise single-shot timer,
// as the time-lapse dialog drives it, with a photo's real work on every shot (a 1920 x 1080
// picture copied on the loop's thread, JPEG-encoded on a worker). Reports how late each photo
// was taken after its due time, next to a bare timer re-armed for the same grid in the same run
// (the event loop's own accuracy, the reference).
//
//   bench_timelapse [--minutes M] [--interval-ms I]      (defaults: 10 minutes, 1000 ms)

#include "timelapse/TimeLapseScheduler.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <vector>

using namespace lumavue;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    double minutes = 10.0;
    int64_t interval = 1000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--minutes"))
            minutes = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--interval-ms"))
            interval = std::atoll(argv[++i]);
    }
    const int32_t count = int32_t(minutes * 60000.0 / double(interval)) + 1;

    QImage picture(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<uint32_t *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] = 0xff000000u | uint32_t((x * 7 + y * 3) & 0xff) << 16 | uint32_t((x ^ y) & 0xff) << 8;
    }

    QElapsedTimer clock;
    clock.start();
    TimeLapseScheduler scheduler;
    std::vector<int64_t> ours, reference;
    std::future<void> encoding;

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    auto arm = [&] {
        const int64_t due = scheduler.nextDueMs();
        if (due >= 0)
            timer.start(int(std::max<int64_t>(0, due - clock.elapsed())));
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const int64_t now = clock.elapsed();
        if (scheduler.poll(now)) {
            ours.push_back(scheduler.lastLatenessMs());
            // The photo: read back on this thread, encoded on a worker, as the app does.
            const QImage copy = picture.copy();
            if (encoding.valid())
                encoding.wait();
            encoding = std::async(std::launch::async, [copy] {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                copy.save(&buffer, "JPEG", 80);
            });
            scheduler.photoDidSave(true, clock.elapsed());
        }
        if (!scheduler.isActive())
            app.quit();
        arm();
    });

    // The reference: a second precise timer re-armed for the same grid, doing nothing else.
    QTimer bare;
    bare.setSingleShot(true);
    bare.setTimerType(Qt::PreciseTimer);
    int64_t bareSlot = 0;
    QObject::connect(&bare, &QTimer::timeout, [&] {
        reference.push_back(clock.elapsed() - bareSlot * interval);
        if (++bareSlot < count)
            bare.start(int(std::max<int64_t>(0, bareSlot * interval - clock.elapsed())));
    });

    scheduler.start({interval, count, 0}, clock.elapsed());
    arm();
    bare.start(0);
    std::printf("time-lapse: %d photos every %lld ms (%.1f minutes)\n", count, static_cast<long long>(interval), minutes);
    std::fflush(stdout);
    app.exec();
    if (encoding.valid())
        encoding.wait();

    auto report = [](const char *name, std::vector<int64_t> v) {
        if (v.empty())
            return int64_t(0);
        std::sort(v.begin(), v.end());
        const int64_t worst = v.back();
        std::printf("%-22s photos %zu  median %lld ms  p99 %lld ms  worst %lld ms\n", name, v.size(),
                    static_cast<long long>(v[v.size() / 2]), static_cast<long long>(v[v.size() * 99 / 100]),
                    static_cast<long long>(worst));
        return worst;
    };
    const int64_t worst = report("scheduler lateness", ours);
    report("bare timer lateness", reference);
    const auto progress = scheduler.progress(clock.elapsed());
    std::printf("missed %d\n", progress.missed);
    const bool met = worst <= 100 && progress.missed == 0 && int32_t(ours.size()) == count;
    std::printf("%s: worst lateness %lld ms (goal <= 100 ms, none missed)\n", met ? "goal met" : "goal missed",
                static_cast<long long>(worst));
    return met ? 0 : 1;
}
