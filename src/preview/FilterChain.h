#pragma once

#include "core/VideoFrame.h"
#include "preview/ColorFilters.h"
#include "preview/LanczosScaler.h"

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

// The CPU filter chain of the preview: digital zoom, one colour filter or one mirror, and the
// upscaling of interpolated resolutions, over BGRA frames. Runs on the capture thread, one frame
// at a time.
//
// Every scaled or rendered picture is written into its buffer anchored at the bottom-left
// corner, so the digital zoom magnifies about the picture's bottom-left corner and an upscale
// that is taller than its buffer loses rows at the top.
//
// Work buffers (zoom, filter, enlarge) are kept between frames and re-created only when their
// size changes. The zoom buffer has the full magnified size, but only its bottom-left part that
// is read afterwards (the frame's size, or what the upscale samples) is computed. A returned work buffer may be held by a consumer (the GUI thread uploads it
// while the next frame is processed): a buffer is written only while the chain holds the sole
// reference, otherwise its spare of the same size is used, or a new one is made.
class FilterChain {
public:
    FilterChain();

    // Returns `frame` itself, untouched when there is no filter, zoom or upscale; rendered into
    // in place for a colour filter, a zoom or a flip that is not returned separately, or an
    // unknown positive code (whose picture is unchanged). Otherwise returns a work buffer: the
    // filter buffer for a flip without upscaling, or the enlarge buffer when upscaling.
    // A colour filter or a flip works on the camera picture and so replaces the digital zoom.
    // Null only when a work buffer cannot be created. Frames whose pixel storage does not
    // match their size are returned unprocessed.
    VideoFramePtr processFilter(const VideoFramePtr &frame, const FilterState &state);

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
