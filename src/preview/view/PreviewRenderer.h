#pragma once

#include "core/VideoFrame.h"
#include "measure/PointVertex.h"
#include "preview/Mirror.h"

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
// Passes, in order: the camera texture into the composed picture (cleared to opaque black), the
// overlay lines (GL_LINES) and points (GL_POINTS, one picture pixel each) into it when asked
// for, then the composed picture into the widget through a shifted viewport.
class PreviewRenderer {
public:
    // Which passes the last composePicture/drawView ran; lets tests see skipped passes.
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

    // Re-creates the size-dependent objects (composed picture, its framebuffer, the camera
    // texture) whenever the generation moves on; drops them when they are not wanted.
    void syncResources(uint64_t generation, bool wanted, int textureWidth, int textureHeight);
    bool hasBufferResources() const { return m_fbo != 0; }
    QSize textureSize() const { return m_textureSize; }

    void dropCameraTexture() { m_cameraValid = false; }
    // Uploads one processed frame; a frame of another size than the textures is refused.
    // `mirror` is applied when the camera pass draws it, in its texture coordinates.
    bool uploadCameraFrame(const VideoFrame &frame, Mirror mirror = Mirror::None);
    bool hasCameraTexture() const { return m_cameraValid; }

    // A camera texture and a composed picture exist and the picture is at least 640 x 480.
    bool canDraw() const;

    // Composes camera picture plus overlays. The overlay passes run only when `overlays` is true
    // and their array holds vertices.
    void composePicture(const PointVertex *lines, int lineCount, const PointVertex *points,
                        int pointCount, bool overlays);
    // Clears the target to the view's grey and draws the composed picture into `viewport`
    // (device pixels, GL's bottom-left origin) of a target of `targetSize`.
    void drawView(unsigned targetFramebuffer, QSize targetSize, QRect viewport);

    // The last composed picture, top row first (null when none was composed at this size).
    QImage readComposedPicture();
    bool hasComposedPicture() const { return m_composed; }

    Passes lastPasses() const { return m_passes; }

private:
    void deleteBufferResources();
    void drawOverlay(unsigned buffer, const PointVertex *vertices, int count, unsigned mode,
                     QOpenGLShaderProgram *program);

    QOpenGLFunctions_3_3_Core *m_gl = nullptr;
    bool m_ready = false;
    std::unique_ptr<QOpenGLShaderProgram> m_textureProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_lineProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_pointProgram;
    unsigned m_quadVao = 0;
    unsigned m_quadVbo = 0;
    unsigned m_overlayVao = 0;
    unsigned m_lineVbo = 0;
    unsigned m_pointVbo = 0;

    uint64_t m_generation = 0;
    bool m_generationSeen = false;
    QSize m_textureSize;
    unsigned m_cameraTexture = 0;
    unsigned m_bufferTexture = 0;
    unsigned m_fbo = 0;
    bool m_cameraValid = false;
    Mirror m_cameraMirror = Mirror::None;
    bool m_composed = false;

    Passes m_passes;
};

} // namespace lumavue
