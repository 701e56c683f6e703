#include "preview/FilterChain.h"

#include "core/Log.h"
#include "preview/PixelOps.h"

#include <atomic>
#include <cmath>
#include <new>

namespace lumavue {

namespace {

// Larger than any texture the GL side can hold; a bigger request is a broken setting.
constexpr int kMaxBufferSide = 16384;

bool storageMatches(const VideoFrame &f)
{
    return f.width > 0 && f.height > 0 && f.bytesPerRow >= f.width * 4
        && f.pixels.size() >= size_t(f.bytesPerRow) * size_t(f.height);
}

bool holdsSoleReference(const VideoFramePtr &p)
{
    if (p.use_count() != 1)
        return false;
    // The consumer's release happened on another thread; order its last reads of the pixels
    // before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

} // namespace

FilterChain::FilterChain()
    : m_mono(ColorFilter::monochrome())
    , m_invert(ColorFilter::inversion())
    , m_falseColor(ColorFilter::falseColor())
{
}

std::pair<int, int> FilterChain::zoomBufferSize(int width, int height, int zoomPos)
{
    const float z = float(zoomPos);
    return {width + int(std::round(float(width) / 10.0f * z)), height + int(std::round(float(height) / 10.0f * z))};
}

void FilterChain::releaseWorkBuffers()
{
    m_zoom = {};
    m_filter = {};
    m_enlarge = {};
}

VideoFrame *FilterChain::prepare(WorkBuffer &buffer, int width, int height, const VideoFrame &frame)
{
    auto fits = [&](const VideoFramePtr &p) { return p && p->width == width && p->height == height; };
    VideoFrame *ready = nullptr;
    if (fits(buffer.current) && holdsSoleReference(buffer.current)) {
        ready = buffer.current.get();
    } else if (fits(buffer.spare) && holdsSoleReference(buffer.spare)) {
        std::swap(buffer.current, buffer.spare);
        ready = buffer.current.get();
    } else {
        if (!fits(buffer.current))
            buffer.current.reset();
        if (!fits(buffer.spare))
            buffer.spare.reset();
        VideoFramePtr fresh;
        if (width > 0 && height > 0 && width <= kMaxBufferSide && height <= kMaxBufferSide) {
            try {
                fresh = std::make_shared<VideoFrame>();
                fresh->allocate(width, height);
            } catch (const std::bad_alloc &) {
                fresh.reset();
            }
        }
        if (!fresh) {
            if (m_lastFailedSize != std::pair{width, height})
                qCWarning(lcPreview, "Could not create a %dx%d work buffer; the frame is not shown", width, height);
            m_lastFailedSize = {width, height};
            buffer.current.reset();
            return nullptr;
        }
        // A consumer still holds the current buffer: it becomes the spare for a later frame.
        if (buffer.current)
            buffer.spare = std::move(buffer.current);
        buffer.current = std::move(fresh);
        ready = buffer.current.get();
    }
    ready->presentationTime = frame.presentationTime;
    return ready;
}

VideoFramePtr FilterChain::processFilter(const VideoFramePtr &frame, const FilterState &state)
{
    if (!frame)
        return frame;
    if (state.usingFilter <= 0 && state.fakeWidth <= state.originWidth && state.zoomPos == 0)
        return frame;
    VideoFrame &picture = *frame;
    if (!storageMatches(picture))
        return frame;

    const int w = picture.width;
    const int h = picture.height;
    const int code = state.usingFilter;
    const bool colourFilter = code == FilterMonochrome || code == FilterInversion || code == FilterFalseColor;
    const bool flip = code == FilterHorizontalFlip || code == FilterVerticalFlip;
    // originWidth > 0 keeps the integer quotient defined for a state set before any frame.
    const bool upscale = state.originWidth > 0 && state.fakeWidth > state.originWidth;

    const VideoFrame *scaled = nullptr; // the picture so far, when it is no longer the frame itself

    // Digital zoom. A colour filter or a flip starts again from the camera picture, so the
    // zoom is only computed when nothing replaces it.
    if (state.zoomPos >= 1 && state.zoomPos <= 5 && !colourFilter && !flip) {
        const auto [zw, zh] = zoomBufferSize(w, h, state.zoomPos);
        VideoFrame *zoom = prepare(m_zoom, zw, zh, picture);
        if (!zoom)
            return nullptr;
        // Only the zoom buffer's bottom-left part is ever read: the frame's own size when the
        // zoom goes back into the frame, or what the upscale samples.
        const float factor = 1.0f + float(state.zoomPos) / 10.0f;
        int usedWidth = w, usedHeight = h;
        if (upscale) {
            const float quotient = float(state.fakeWidth / state.originWidth);
            usedWidth = LanczosScaler::sourceExtent(zw, state.fakeWidth, quotient);
            usedHeight = LanczosScaler::sourceExtent(zh, state.fakeHeight, quotient);
        }
        m_zoomScaler.scale(picture, factor, *zoom, usedWidth, usedHeight);
        scaled = zoom;
    }

    if (colourFilter) {
        const ColorFilter &filter = code == FilterMonochrome ? m_mono : code == FilterInversion ? m_invert : m_falseColor;
        if (!upscale) {
            filter.apply(picture.pixels.data(), picture.bytesPerRow, picture.pixels.data(), picture.bytesPerRow, w, h);
            return frame;
        }
        // Filtered into the filter buffer so that the camera frame stays as it came.
        VideoFrame *filtered = prepare(m_filter, w, h, picture);
        if (!filtered)
            return nullptr;
        filter.apply(picture.pixels.data(), picture.bytesPerRow, filtered->pixels.data(), filtered->bytesPerRow, w, h);
        scaled = filtered;
    } else if (flip) {
        VideoFrame *mirrored = prepare(m_filter, w, h, picture);
        if (!mirrored)
            return nullptr;
        if (code == FilterHorizontalFlip)
            mirrorHorizontal(picture.pixels.data(), picture.bytesPerRow, mirrored->pixels.data(), mirrored->bytesPerRow, w, h);
        else
            mirrorVertical(picture.pixels.data(), picture.bytesPerRow, mirrored->pixels.data(), mirrored->bytesPerRow, w, h);
        if (state.fakeWidth == 0 || state.fakeWidth == state.originWidth)
            return m_filter.current;
        scaled = mirrored;
    }

    if (upscale) {
        VideoFrame *enlarge = prepare(m_enlarge, state.fakeWidth, state.fakeHeight, picture);
        if (!enlarge)
            return nullptr;
        const float quotient = float(state.fakeWidth / state.originWidth);
        m_enlargeScaler.scale(scaled ? *scaled : picture, quotient, *enlarge);
        return m_enlarge.current;
    }

    // Back into the camera frame. Without a zoom or flip (an unknown positive code) the
    // picture renders onto itself unchanged, so there is nothing to move.
    if (scaled)
        copyAnchoredBottomLeft(scaled->pixels.data(), scaled->width, scaled->height, scaled->bytesPerRow,
                               picture.pixels.data(), w, h, picture.bytesPerRow);
    return frame;
}

} // namespace lumavue
