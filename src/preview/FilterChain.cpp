#include "preview/FilterChain.h"

#include "core/Log.h"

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

FilteredFrame FilterChain::processFilter(const VideoFramePtr &frame, const FilterState &state)
{
    if (!frame)
        return {frame};
    if (state.usingFilter <= 0 && state.fakeWidth <= state.originWidth && state.zoomPos == 0)
        return {frame};
    const VideoFrame &picture = *frame;
    if (!storageMatches(picture))
        return {frame};

    const int w = picture.width;
    const int h = picture.height;
    const int code = state.usingFilter;
    const bool colourFilter = code == FilterMonochrome || code == FilterInversion || code == FilterFalseColor;
    const Mirror mirror = code == FilterHorizontalFlip ? Mirror::LeftRight
        : code == FilterVerticalFlip                   ? Mirror::TopBottom
                                                       : Mirror::None;
    // A colour filter or a flip starts again from the camera picture, replacing the zoom.
    const bool zoom = state.zoomPos >= 1 && state.zoomPos <= 5 && !colourFilter && mirror == Mirror::None;
    // originWidth > 0 keeps the integer quotient defined for a state set before any frame.
    const bool upscale = state.originWidth > 0 && state.fakeWidth > state.originWidth;

    if (!upscale) {
        if (mirror != Mirror::None)
            return {frame, mirror};
        if (!colourFilter && !zoom)
            return {frame}; // an unknown code: the picture renders onto itself unchanged
        VideoFrame *out = prepare(m_filter, w, h, picture);
        if (!out)
            return {};
        if (colourFilter) {
            filterFor(code).apply(picture.pixels.data(), picture.bytesPerRow, out->pixels.data(), out->bytesPerRow, w, h);
        } else {
            // The frame's size is the bottom-left part of the magnified picture: the rest
            // would be cut away, so it is never computed.
            m_zoomScaler.scale(picture, 1.0f + float(state.zoomPos) / 10.0f, *out);
        }
        return {m_filter.current};
    }

    const float quotient = float(state.fakeWidth / state.originWidth);
    const VideoFrame *source = &picture;
    if (colourFilter) {
        VideoFrame *filtered = prepare(m_filter, w, h, picture);
        if (!filtered)
            return {};
        filterFor(code).apply(picture.pixels.data(), picture.bytesPerRow, filtered->pixels.data(), filtered->bytesPerRow, w, h);
        source = filtered;
    } else if (zoom) {
        const auto [zw, zh] = zoomBufferSize(w, h, state.zoomPos);
        VideoFrame *zoomed = prepare(m_zoom, zw, zh, picture);
        if (!zoomed)
            return {};
        // Only the part of the zoom buffer that the upscale samples is computed.
        m_zoomScaler.scale(picture, 1.0f + float(state.zoomPos) / 10.0f, *zoomed,
                           LanczosScaler::sourceExtent(zw, state.fakeWidth, quotient),
                           LanczosScaler::sourceExtent(zh, state.fakeHeight, quotient));
        source = zoomed;
    }
    VideoFrame *enlarge = prepare(m_enlarge, state.fakeWidth, state.fakeHeight, picture);
    if (!enlarge)
        return {};
    m_enlargeScaler.scale(*source, quotient, *enlarge, INT_MAX, INT_MAX, mirror);
    return {m_enlarge.current};
}

const ColorFilter &FilterChain::filterFor(int code) const
{
    return code == FilterMonochrome ? m_mono : code == FilterInversion ? m_invert : m_falseColor;
}

} // namespace lumavue
