#pragma once

// Sharpness of the live picture for the focus aid: the variance of a 4-neighbour Laplacian on a
// downscaled luminance of the visible part of a BGRA frame. A sharper picture has stronger
// second derivatives at its edges, so the figure rises as the focus improves and falls on both
// sides of the best position. The downscale keeps the cost constant (about 130 000 Laplacian
// taps whatever the frame size) and damps sensor noise, which would otherwise dominate the
// figure of a flat, defocused picture.

#include "core/VideoFrame.h"
#include "preview/Mirror.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lumavue {

// A rectangle in frame pixels (origin top-left). An empty or out-of-frame part is clipped away;
// an empty region means the whole frame.
struct FocusRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
};

// The luminance of a region, reduced by an integer factor: each output pixel is four times the
// mean luma of the first two pixels of its factor x factor block (of its one pixel when the
// factor is 1), so values run 0 .. 1020.
struct LumaImage {
    int width = 0;
    int height = 0;
    int factor = 1;
    std::vector<uint16_t> pixels;

    uint16_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Largest side of the downscaled luminance: a 1920 x 1080 view is reduced by 4 to 480 x 270.
inline constexpr int kFocusTargetWidth = 480;
inline constexpr int kFocusTargetHeight = 360;

// Clips `region` to the frame (empty: the whole frame). The result is empty only for an empty frame.
FocusRegion clipFocusRegion(const FocusRegion &region, int frameWidth, int frameHeight);

// The reduction factor for a region of that size: the smallest integer that brings it within
// kFocusTargetWidth x kFocusTargetHeight.
int focusDownscaleFactor(int regionWidth, int regionHeight);

// Fills `out` with the downscaled luminance of `region` (clipped) of the frame.
void downscaleLuma(const VideoFrame &frame, const FocusRegion &region, LumaImage &out);

// Variance of the Laplacian of a luminance image (0 for one smaller than 3 x 3).
double laplacianVariance(const LumaImage &luma);

// The sharpness figure of the region of a frame: laplacianVariance of its downscaled luminance.
// 0 for an empty frame or one whose pixel storage does not hold its size.
double focusMeasure(const VideoFrame &frame, const FocusRegion &region = {});

// Edges for focus peaking: a mask over the downscaled luminance (one byte per pixel, 255 on an
// edge, 0 elsewhere) marking the pixels whose Laplacian magnitude is at least `fraction` of the
// strongest one in the picture and above a noise floor, so a defocused picture shows few marks
// and a sharp one outlines its edges.
struct PeakingMask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};
void focusPeakingMask(const LumaImage &luma, double fraction, PeakingMask &out);

// The focus aid's state on the capture thread: measures every other frame (the figure changes
// slowly against 30 frames a second) and hands the latest figure to the GUI thread. While a
// "capture sharpest" window is open it also keeps the sharpest frame seen.
//
// Threads: `wantsFrame` and `measureFrame` run on the capture thread; everything else on any
// thread (the fields they share are atomics or under the mutex).
class FocusMeter {
public:
    struct Reading {
        double sharpness = 0.0; // latest figure
        double peak = 0.0;      // highest figure since the peak was last reset, decaying slowly
        uint64_t serial = 0;    // counts measurements; 0: none yet
    };

    // Switches measuring on or off; off also drops the peak and any kept frame.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    // The part of the frame the user sees (frame pixels); empty: the whole frame.
    void setRegion(const FocusRegion &region);
    // Peaking mask wanted with each measurement.
    void setPeakingEnabled(bool enabled) { m_peaking.store(enabled, std::memory_order_relaxed); }
    bool isPeakingEnabled() const { return m_peaking.load(std::memory_order_relaxed); }

    // CAPTURE THREAD: true for every other frame while enabled or while a sharpest-frame window
    // is open (15 looks a second still catch a focus wheel passing the sharp position).
    bool wantsFrame();
    // CAPTURE THREAD: measures the frame; the frame is kept when it is the sharpest of an open
    // window, with the mirror the view draws it with (not in its pixels).
    void measureFrame(const VideoFramePtr &frame, Mirror mirror = Mirror::None);

    Reading reading() const;
    // The latest peaking mask and the size of the region it covers (frame pixels).
    bool peakingMask(PeakingMask &mask, FocusRegion &region) const;

    // Sharpest-frame window: start it, then take the best frame seen since (null when none).
    void beginSharpestWindow();
    bool isSharpestWindowOpen() const { return m_windowOpen.load(std::memory_order_relaxed); }
    VideoFramePtr endSharpestWindow(double *sharpness = nullptr, Mirror *mirror = nullptr);

private:
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_peaking{false};
    std::atomic<bool> m_windowOpen{false};
    bool m_skipNext = false; // capture thread only

    mutable std::mutex m_mutex;
    FocusRegion m_region;
    Reading m_reading;
    PeakingMask m_mask;
    FocusRegion m_maskRegion;
    VideoFramePtr m_sharpestFrame;
    Mirror m_sharpestMirror = Mirror::None;
    double m_sharpestValue = -1.0;

    // Capture thread only.
    LumaImage m_luma;
    std::vector<uint16_t> m_magnitudes;
    PeakingMask m_work;
};

} // namespace lumavue
