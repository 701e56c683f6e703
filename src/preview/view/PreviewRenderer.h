#pragma once

#include "core/VideoFrame.h"
#include "measure/PointVertex.h"
#include "measure/VertexRange.h"
#include "preview/Mirror.h"
#include "preview/view/OverlayChunks.h"

#include <QImage>
#include <QOpenGLShaderProgram>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>

class QOpenGLFunctions_3_3_Core;

namespace lumavue {

// The GPU side of the preview: the camera texture, the composed picture (an offscreen colour
// texture the size of the picture) and the render passes. Every call needs the view's GL context
// current, so it all runs on the GUI thread.
//
// The composed picture is the camera texture (over opaque black) with the overlay lines
// (GL_LINES) and points (GL_POINTS, one picture pixel each) on top when asked for. The lines and
// points are drawn into a layer of their own (premultiplied, clear where nothing is drawn) only
// when they change, and their vertices go to the GPU only when they change, and then only the
// changed range.
//
// The view pass draws the camera texture into the widget through a shifted viewport and lays the
// overlay layer over it with the blend the composition uses, which gives the composed picture's
// pixels without making it: the composed picture itself is only made for a read-back, which
// always returns the picture as the passes define it.
class PreviewRenderer {
public:
    // Which passes the last refresh (prepareOverlays, drawView) ran; lets tests see skipped
    // passes. `offscreen` is the composition of the picture itself, which only a read-back runs.
    struct Passes {
        bool offscreen = false;
        bool lines = false;
        bool points = false;
        bool view = false;
    };

    PreviewRenderer();
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer &) = delete;
    PreviewRenderer &operator=(const PreviewRenderer &) = delete;

    // Builds the programs and the fixed vertex data. False (with a log line) when a shader
    // cannot be built; nothing is drawn then.
    bool initialize(QOpenGLFunctions_3_3_Core *gl);
    // Deletes every GL object; safe to call twice.
    void release();
    bool isReady() const { return m_ready; }

    // Re-creates the camera texture whenever the generation moves on and drops every
    // size-dependent object (the composed picture and overlay layer are made again when first
    // needed); nothing is made when they are not wanted.
    void syncResources(uint64_t generation, bool wanted, int textureWidth, int textureHeight);
    QSize textureSize() const { return m_textureSize; }

    void dropCameraTexture() { m_cameraValid = false; }
    // Uploads one processed frame; a frame of another size than the textures is refused.
    // `mirror` is applied when the camera pass draws it, in its texture coordinates.
    bool uploadCameraFrame(const VideoFrame &frame, Mirror mirror = Mirror::None);
    bool hasCameraTexture() const { return m_cameraValid; }
    Mirror cameraMirror() const { return m_cameraMirror; }

    // A camera frame is uploaded and the picture is at least 640 x 480.
    bool canDraw() const;

    // Brings the GPU copies of the overlay arrays up to date with `lineCount` / `pointCount`
    // vertices, sending only the changed ranges (everything when a buffer had to grow or was
    // re-made). A change of `revision` marks the composed picture stale.
    void syncOverlays(const PointVertex *lines, int lineCount, VertexRange linesChanged,
                      const PointVertex *points, int pointCount, VertexRange pointsChanged,
                      uint64_t revision);
    // Gets the overlays ready for this refresh: shown when `overlays` is true and an array holds
    // vertices; their layer is drawn again only when they changed.
    void prepareOverlays(bool overlays);
    // Clears the target to the view's grey and draws the picture into `viewport` (device
    // pixels, GL's bottom-left origin) of a target of `targetSize`, then the view marks (if
    // any) over `marksViewport`.
    void drawView(unsigned targetFramebuffer, QSize targetSize, QRect viewport, QRect marksViewport = {});
    // Marks the view pass lays over the picture and the composed picture never holds
    // (premultiplied ARGB32, transparent where nothing is marked); a null image removes them.
    void setViewMarks(const QImage &marks);

    // The last composed picture, top row first (null when none was composed at this size).
    QImage readComposedPicture();
    bool hasComposedPicture() const { return m_composed; }

    Passes lastPasses() const { return m_passes; }

private:
    struct OverlayBuffer {
        unsigned vbo = 0;
        int capacity = 0; // vertices the GPU store holds
        int count = 0;    // vertices to draw
        OverlayChunks chunks; // where they lie, and what changed since the layer was drawn
    };
    void deleteBufferResources();
    bool overlaysShown() const;
    unsigned makeTexture(int width, int height, int filter);
    bool makeTarget(unsigned &texture, unsigned &framebuffer, int filter, const char *what);
    bool compose();
    void drawOverlayLayer();
    void syncOverlay(OverlayBuffer &buffer, const PointVertex *vertices, int count, VertexRange changed);
    void drawOverlay(const OverlayBuffer &buffer, unsigned mode, QOpenGLShaderProgram *program,
                     const ClipBounds *area);
    QRect overlayScissor(QRect viewport) const;

    QOpenGLFunctions_3_3_Core *m_gl = nullptr;
    bool m_ready = false;
    std::unique_ptr<QOpenGLShaderProgram> m_textureProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_lineProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_pointProgram;
    unsigned m_quadVao = 0;
    unsigned m_quadVbo = 0;
    unsigned m_overlayVao = 0;
    OverlayBuffer m_lines;
    OverlayBuffer m_points;
    uint64_t m_overlayRevision = 0;
    bool m_overlaysWanted = false; // the 1:1 step: overlays belong in the picture

    uint64_t m_generation = 0;
    bool m_generationSeen = false;
    QSize m_textureSize;
    unsigned m_cameraTexture = 0;
    unsigned m_bufferTexture = 0;
    unsigned m_fbo = 0;
    unsigned m_marksTexture = 0; // view marks; made on first use, kept across sizes
    QSize m_marksSize;
    unsigned m_layerTexture = 0; // the overlays alone, premultiplied, clear where none is drawn
    unsigned m_layerFbo = 0;
    bool m_layerCurrent = false;
    bool m_layerWhole = true; // the layer must be drawn whole, not only where overlays changed
    bool m_cameraValid = false;
    bool m_cameraUploaded = false; // the camera texture holds a frame of this size
    Mirror m_cameraMirror = Mirror::None;
    bool m_composed = false;       // the composed picture holds a picture of this size
    bool m_pictureCurrent = false; // ... and it is the one the current frame and overlays give

    Passes m_passes;
};

} // namespace lumavue
