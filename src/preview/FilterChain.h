#pragma once

#include "core/VideoFrame.h"
#include "preview/ColorFilters.h"
#include "preview/LanczosScaler.h"
#include "preview/Mirror.h"

#include <utility>

namespace lumavue {

// Filter codes of the side panel.
enum FilterCode : int {
    FilterNone = 0,
    FilterMonochrome = 1,
    FilterInversion = 2,
    FilterFalseColor = 3,
    FilterHorizontalFlip = 51,
    FilterVerticalFlip = 52,
};

// What the pipeline needs to know about the view for one frame.
struct FilterState {
    int usingFilter = 0; // filter code; other positive codes pass the picture through unchanged
    int zoomPos = 0;     // digital zoom 0-5, magnification 1 + zoomPos / 10
    int originWidth = 0; // width of the camera frames flowing
    int fakeWidth = 0;   // size frames are upscaled to for an interpolated resolution, 0 for none
    int fakeHeight = 0;
};

// A processed picture and the mirror the renderer applies when it draws it: mirrors are done in
// the camera pass's texture coordinates, so no pixels move for them on the CPU.
struct FilteredFrame {
    VideoFramePtr frame;
    Mirror mirror = Mirror::None;
};

// The CPU filter chain of the preview: digital zoom, one colour filter or one mirror, and the
// upscaling of interpolated resolutions, over BGRA frames. Runs on the capture thread, one frame
// at a time. The camera frame itself is never written, so a movie can take it as it came.
//
// Every scaled picture is written into its buffer anchored at the bottom-left corner, so the
// digital zoom magnifies about the picture's bottom-left corner and an upscale that is taller
// than its buffer loses rows at the top.
//
// Work buffers are kept between frames and re-created only when their size changes:
// - filter buffer (the frame's size): a colour filter's or the digital zoom's picture;
// - zoom buffer (the magnified size): the digital zoom when an upscale follows; only its
//   bottom-left part that the upscale reads is computed;
// - enlarge buffer (the interpolated size): the upscale.
// A returned work buffer may be held by a consumer (the GUI thread uploads it while the next
// frame is processed): a buffer is written only while the chain holds the sole reference,
// otherwise its spare of the same size is used, or a new one is made.
class FilterChain {
public:
    FilterChain();

    // Returns `frame` itself when there is no filter, zoom or upscale, for an unknown positive
    // code (whose picture is unchanged), and for a flip without upscale, which comes back with
    // the mirror to draw it with. A colour filter or the zoom returns the filter buffer, an
    // upscale the enlarge buffer (a flip is then already in its pixels: the scaler reads the
    // camera picture mirrored). A colour filter or a flip works on the camera picture and so
    // replaces the digital zoom. The frame is null only when a work buffer cannot be created.
    // Frames whose pixel storage does not match their size are returned unprocessed.
    FilteredFrame processFilter(const VideoFramePtr &frame, const FilterState &state);

    // Size of the zoom buffer for a width x height frame at a zoom position 1-5:
    // each side grows by round(side / 10 * zoomPos), in single precision, halves away from zero.
    static std::pair<int, int> zoomBufferSize(int width, int height, int zoomPos);

    // The current work buffers (null until first needed); a caller holding one counts as a consumer.
    VideoFramePtr zoomPixelBuffer() const { return m_zoom.current; }
    VideoFramePtr filterPixelBuffer() const { return m_filter.current; }
    VideoFramePtr enlargePixelBuffer() const { return m_enlarge.current; }

    void releaseWorkBuffers();

private:
    struct WorkBuffer {
        VideoFramePtr current;
        VideoFramePtr spare; // same size, for when a consumer still holds `current`
    };
    // Makes `buffer.current` a writable buffer of width x height; null if it cannot be created.
    VideoFrame *prepare(WorkBuffer &buffer, int width, int height, const VideoFrame &frame);
    const ColorFilter &filterFor(int code) const;

    LanczosScaler m_zoomScaler;
    LanczosScaler m_enlargeScaler;
    ColorFilter m_mono;
    ColorFilter m_invert;
    ColorFilter m_falseColor;
    WorkBuffer m_zoom;
    WorkBuffer m_filter;
    WorkBuffer m_enlarge;
    std::pair<int, int> m_lastFailedSize{0, 0};
};

} // namespace lumavue
