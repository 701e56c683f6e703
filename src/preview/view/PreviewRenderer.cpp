#include "preview/view/PreviewRenderer.h"

#include "core/Log.h"

#include <QFile>
#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <utility>

namespace lumavue {

namespace {

// Textured-quad vertex: 32 bytes, position (x, y, z, w), texture coordinate (u, v), padding.
struct QuadVertex {
    float position[4];
    float textureCoordinate[2];
    float padding[2];
};
static_assert(sizeof(QuadVertex) == 32);

// Two triangles covering clip space, texture coordinate (0, 0) at the top left.
//
// Textures hold their top row first: the camera texture because frames are uploaded top row
// first, the composed picture because its passes draw with y turned round (the vertex shaders'
// yDirection -1), so that GL's window rows count downwards like the picture's pixel rows. An
// overlay point at image pixel (X, Y) then lights exactly pixel (X, Y), and a read-back needs no
// flip.
constexpr QuadVertex kQuad[6] = {
    {{1, -1, 0, 1}, {1, 1}, {0, 0}}, {{-1, -1, 0, 1}, {0, 1}, {0, 0}},
    {{-1, 1, 0, 1}, {0, 0}, {0, 0}}, {{1, -1, 0, 1}, {1, 1}, {0, 0}},
    {{-1, 1, 0, 1}, {0, 0}, {0, 0}}, {{1, 1, 0, 1}, {1, 0}, {0, 0}},
};
constexpr float kIntoPicture = -1.0f;
constexpr float kIntoWidget = 1.0f;

QByteArray shaderSource(const char *name)
{
    QFile file(QStringLiteral(":/shaders/%1").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::unique_ptr<QOpenGLShaderProgram> buildProgram(const char *vertexFile, const char *fragmentFile)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    const QByteArray vs = shaderSource(vertexFile);
    const QByteArray fs = shaderSource(fragmentFile);
    if (vs.isEmpty() || fs.isEmpty()) {
        qCWarning(lcPreview, "Could not load shader function %s or %s", vertexFile, fragmentFile);
        return nullptr;
    }
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vs)
        || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fs) || !program->link()) {
        qCWarning(lcPreview, "Could not create render pipeline %s/%s: %s", vertexFile, fragmentFile,
                  qPrintable(program->log()));
        return nullptr;
    }
    return program;
}

} // namespace

PreviewRenderer::PreviewRenderer() = default;

PreviewRenderer::~PreviewRenderer() = default;

bool PreviewRenderer::initialize(QOpenGLFunctions_3_3_Core *gl)
{
    m_gl = gl;
    m_textureProgram = buildProgram("textureVertexShader.vert", "textureFragmentShader.frag");
    m_lineProgram = buildProgram("lineVertexShader.vert", "lineFragmentShader.frag");
    m_pointProgram = buildProgram("pointVertexShader.vert", "pointFragmentShader.frag");
    if (!m_textureProgram || !m_lineProgram || !m_pointProgram)
        return false;

    m_textureProgram->bind();
    m_textureProgram->setUniformValue("colorTexture", 0);
    m_lineProgram->bind();
    m_lineProgram->setUniformValue("yDirection", kIntoPicture);
    m_pointProgram->bind();
    m_pointProgram->setUniformValue("yDirection", kIntoPicture);
    m_pointProgram->release();

    // The quads never change: one small buffer made once.
    m_gl->glGenVertexArrays(1, &m_quadVao);
    m_gl->glGenBuffers(1, &m_quadVbo);
    m_gl->glBindVertexArray(m_quadVao);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_quadVbo);
    m_gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    m_gl->glEnableVertexAttribArray(0);
    m_gl->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                                reinterpret_cast<void *>(offsetof(QuadVertex, position)));
    m_gl->glEnableVertexAttribArray(1);
    m_gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                                reinterpret_cast<void *>(offsetof(QuadVertex, textureCoordinate)));

    // Overlay vertices stay on the GPU between refreshes; the attribute layout is bound per
    // draw because lines and points have a buffer each.
    m_gl->glGenVertexArrays(1, &m_overlayVao);
    m_gl->glGenBuffers(1, &m_lines.vbo);
    m_gl->glGenBuffers(1, &m_points.vbo);
    m_lines.capacity = m_lines.count = m_points.capacity = m_points.count = 0;
    m_gl->glBindVertexArray(0);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);

    m_ready = true;
    return true;
}

void PreviewRenderer::release()
{
    if (!m_gl)
        return;
    deleteBufferResources();
    if (m_quadVbo)
        m_gl->glDeleteBuffers(1, &m_quadVbo);
    if (m_lines.vbo)
        m_gl->glDeleteBuffers(1, &m_lines.vbo);
    if (m_points.vbo)
        m_gl->glDeleteBuffers(1, &m_points.vbo);
    m_lines = {};
    m_points = {};
    if (m_quadVao)
        m_gl->glDeleteVertexArrays(1, &m_quadVao);
    if (m_overlayVao)
        m_gl->glDeleteVertexArrays(1, &m_overlayVao);
    if (m_marksTexture)
        m_gl->glDeleteTextures(1, &m_marksTexture);
    m_marksTexture = 0;
    m_marksSize = {};
    m_quadVbo = m_quadVao = m_overlayVao = 0;
    m_textureProgram.reset();
    m_lineProgram.reset();
    m_pointProgram.reset();
    m_ready = false;
    m_generationSeen = false;
    m_gl = nullptr;
}

void PreviewRenderer::deleteBufferResources()
{
    if (m_fbo)
        m_gl->glDeleteFramebuffers(1, &m_fbo);
    if (m_bufferTexture)
        m_gl->glDeleteTextures(1, &m_bufferTexture);
    if (m_cameraTexture)
        m_gl->glDeleteTextures(1, &m_cameraTexture);
    if (m_layerFbo)
        m_gl->glDeleteFramebuffers(1, &m_layerFbo);
    if (m_layerTexture)
        m_gl->glDeleteTextures(1, &m_layerTexture);
    m_fbo = m_bufferTexture = m_cameraTexture = m_layerFbo = m_layerTexture = 0;
    m_layerCurrent = false;
    m_layerWhole = true;
    m_textureSize = {};
    m_cameraValid = false;
    m_cameraUploaded = false;
    m_composed = false;
    m_pictureCurrent = false;
}

void PreviewRenderer::syncResources(uint64_t generation, bool wanted, int textureWidth,
                                    int textureHeight)
{
    if (!m_ready || (m_generationSeen && generation == m_generation))
        return;
    m_generation = generation;
    m_generationSeen = true;
    deleteBufferResources();
    if (!wanted || textureWidth <= 0 || textureHeight <= 0)
        return;
    // The camera pass draws this texture 1:1; the composed picture and the overlay layer are
    // made on first use.
    m_cameraTexture = makeTexture(textureWidth, textureHeight, GL_NEAREST);
    m_textureSize = QSize(textureWidth, textureHeight);
}

// The picture-sized textures with the frames' own BGRA layout: the unsized format lets the
// driver keep the pixels in that order, so an upload is a plain copy (on Mesa about 2.5x faster
// than a sized GL_RGBA8).
unsigned PreviewRenderer::makeTexture(int width, int height, int filter)
{
    GLuint tex = 0;
    m_gl->glGenTextures(1, &tex);
    m_gl->glBindTexture(GL_TEXTURE_2D, tex);
    m_gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// A colour texture of the picture's size with a framebuffer to draw into it, made when first
// needed: a live picture without overlays or photos never needs either.
bool PreviewRenderer::makeTarget(unsigned &texture, unsigned &framebuffer, int filter, const char *what)
{
    if (framebuffer)
        return true;
    if (m_textureSize.isEmpty())
        return false;
    texture = makeTexture(m_textureSize.width(), m_textureSize.height(), filter);
    m_gl->glGenFramebuffers(1, &framebuffer);
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    m_gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = m_gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    qCWarning(lcPreview, "Could not create the %dx%d %s (status 0x%x)", m_textureSize.width(),
              m_textureSize.height(), what, status);
    m_gl->glDeleteFramebuffers(1, &framebuffer);
    m_gl->glDeleteTextures(1, &texture);
    framebuffer = texture = 0;
    return false;
}

bool PreviewRenderer::uploadCameraFrame(const VideoFrame &frame, Mirror mirror)
{
    if (!m_cameraTexture || frame.width != m_textureSize.width()
        || frame.height != m_textureSize.height()
        || frame.pixels.size() < size_t(frame.bytesPerRow) * size_t(frame.height))
        return false;

    m_gl->glBindTexture(GL_TEXTURE_2D, m_cameraTexture);
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (frame.bytesPerRow % 4 == 0) {
        m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.bytesPerRow / 4);
        m_gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_BGRA,
                              GL_UNSIGNED_BYTE, frame.pixels.data());
        m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        // Rows that do not start on a pixel boundary go up one by one.
        m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int y = 0; y < frame.height; ++y)
            m_gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, frame.width, 1, GL_BGRA, GL_UNSIGNED_BYTE,
                                  frame.row(y));
        m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    m_cameraValid = true;
    m_cameraUploaded = true;
    m_cameraMirror = mirror;
    m_pictureCurrent = false;
    return true;
}

bool PreviewRenderer::canDraw() const
{
    return m_ready && m_cameraValid && m_cameraTexture != 0 && m_textureSize.width() >= 640
        && m_textureSize.height() >= 480;
}

void PreviewRenderer::syncOverlays(const PointVertex *lines, int lineCount, VertexRange linesChanged,
                                   const PointVertex *points, int pointCount, VertexRange pointsChanged,
                                   uint64_t revision)
{
    if (!m_ready)
        return;
    syncOverlay(m_lines, lines, lines ? lineCount : 0, linesChanged);
    syncOverlay(m_points, points, points ? pointCount : 0, pointsChanged);
    if (revision != m_overlayRevision) {
        m_overlayRevision = revision;
        m_pictureCurrent = false;
        m_layerCurrent = false;
    }
}

void PreviewRenderer::syncOverlay(OverlayBuffer &buffer, const PointVertex *vertices, int count,
                                  VertexRange changed)
{
    count = std::max(count, 0);
    buffer.chunks.update(vertices, count, changed);
    const GLsizeiptr stride = GLsizeiptr(sizeof(PointVertex));
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer.vbo);
    if (count > buffer.capacity) {
        // Grown past the store: a new one with room to spare, and every vertex in it.
        const int capacity = count + count / 2 + 1024;
        m_gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity) * stride, nullptr, GL_DYNAMIC_DRAW);
        m_gl->glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(count) * stride, vertices);
        buffer.capacity = capacity;
    } else {
        const int from = std::max(changed.from, 0);
        const int to = std::min(changed.to, count);
        if (from < to)
            m_gl->glBufferSubData(GL_ARRAY_BUFFER, GLsizeiptr(from) * stride, GLsizeiptr(to - from) * stride,
                                  vertices + from);
    }
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    buffer.count = count;
}

bool PreviewRenderer::overlaysShown() const
{
    return m_overlaysWanted && (m_lines.count > 0 || m_points.count > 0);
}

void PreviewRenderer::prepareOverlays(bool overlays)
{
    m_passes = {};
    if (m_overlaysWanted != overlays) {
        m_overlaysWanted = overlays;
        m_pictureCurrent = false;
    }
    if (canDraw() && overlaysShown() && !m_layerCurrent
        && makeTarget(m_layerTexture, m_layerFbo, GL_NEAREST, "overlay layer"))
        drawOverlayLayer();
}

bool PreviewRenderer::compose()
{
    if (!makeTarget(m_bufferTexture, m_fbo, GL_NEAREST, "offscreen picture"))
        return false;
    m_gl->glDisable(GL_BLEND);
    m_gl->glDisable(GL_DEPTH_TEST);
    m_gl->glDisable(GL_SCISSOR_TEST);
    m_gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_gl->glViewport(0, 0, m_textureSize.width(), m_textureSize.height());
    m_gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    m_gl->glClear(GL_COLOR_BUFFER_BIT);

    m_textureProgram->bind();
    m_textureProgram->setUniformValue("yDirection", kIntoPicture);
    // The flips: the quad samples the camera texture from the other side (nearest sampling at
    // 1:1 keeps every pixel exact), so no pixels move on the CPU.
    m_textureProgram->setUniformValue("mirror", m_cameraMirror == Mirror::LeftRight ? 1.0f : 0.0f,
                                      m_cameraMirror == Mirror::TopBottom ? 1.0f : 0.0f);
    m_gl->glActiveTexture(GL_TEXTURE0);
    m_gl->glBindTexture(GL_TEXTURE_2D, m_cameraTexture);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_gl->glBindVertexArray(m_quadVao);
    m_gl->glDrawArrays(GL_TRIANGLES, 0, 6);
    m_passes.offscreen = true;
    m_composed = true;
    m_pictureCurrent = true;

    if (overlaysShown() && (m_layerCurrent || makeTarget(m_layerTexture, m_layerFbo, GL_NEAREST, "overlay layer"))) {
        if (!m_layerCurrent)
            drawOverlayLayer();
        // The layer is opaque where an overlay was drawn and clear elsewhere, with its colours
        // premultiplied (cleared to 0): ONE, ONE_MINUS_SRC_ALPHA gives exactly the overlay's
        // pixel where it is drawn and the camera's everywhere else.
        m_gl->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        m_gl->glViewport(0, 0, m_textureSize.width(), m_textureSize.height());
        m_textureProgram->bind();
        // Stored top row first, like the camera texture.
        m_textureProgram->setUniformValue("yDirection", kIntoPicture);
        m_textureProgram->setUniformValue("mirror", 0.0f, 0.0f);
        m_gl->glBindTexture(GL_TEXTURE_2D, m_layerTexture);
        m_gl->glEnable(GL_BLEND);
        m_gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        m_gl->glBindVertexArray(m_quadVao);
        m_gl->glDrawArrays(GL_TRIANGLES, 0, 6);
        m_gl->glDisable(GL_BLEND);
    }

    m_gl->glBindVertexArray(0);
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    m_gl->glUseProgram(0);
    return true;
}

// The overlay lines and points go into a layer of their own, made again only when they change,
// so that a new camera frame costs one blended quad however many figures are present. An edit
// redraws only the area its vertices left and reached, with the vertices that lie there.
void PreviewRenderer::drawOverlayLayer()
{
    const OverlayChunks::Damage lines = m_lines.chunks.takeDamage();
    const OverlayChunks::Damage points = m_points.chunks.takeDamage();
    const bool whole = m_layerWhole || lines.whole || points.whole;
    ClipBounds area = lines.area;
    area.add(points.area);
    // Two pixels around every vertex hold what a line or point may light.
    area = area.widened(4.0f / float(m_textureSize.width()), 4.0f / float(m_textureSize.height()));

    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, m_layerFbo);
    m_gl->glViewport(0, 0, m_textureSize.width(), m_textureSize.height());
    m_gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (!whole) {
        if (area.empty) {
            m_layerCurrent = true;
            return;
        }
        // The layer's rows count down the picture: clip y 1 is its first row.
        const double w = m_textureSize.width(), h = m_textureSize.height();
        const int x0 = int(std::floor((area.minX + 1.0) * 0.5 * w));
        const int x1 = int(std::ceil((area.maxX + 1.0) * 0.5 * w));
        const int y0 = int(std::floor((1.0 - area.maxY) * 0.5 * h));
        const int y1 = int(std::ceil((1.0 - area.minY) * 0.5 * h));
        m_gl->glEnable(GL_SCISSOR_TEST);
        m_gl->glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    m_gl->glClear(GL_COLOR_BUFFER_BIT);
    const ClipBounds *only = whole ? nullptr : &area;
    if (m_lines.count > 0) {
        drawOverlay(m_lines, GL_LINES, m_lineProgram.get(), only);
        m_passes.lines = true;
    }
    if (m_points.count > 0) {
        m_gl->glEnable(GL_PROGRAM_POINT_SIZE);
        drawOverlay(m_points, GL_POINTS, m_pointProgram.get(), only);
        m_gl->glDisable(GL_PROGRAM_POINT_SIZE);
        m_passes.points = true;
    }
    m_gl->glDisable(GL_SCISSOR_TEST);
    m_layerCurrent = true;
    m_layerWhole = false;
}

void PreviewRenderer::drawOverlay(const OverlayBuffer &buffer, unsigned mode, QOpenGLShaderProgram *program,
                                   const ClipBounds *area)
{
    program->bind();
    m_gl->glBindVertexArray(m_overlayVao);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer.vbo);
    m_gl->glEnableVertexAttribArray(0);
    m_gl->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(PointVertex),
                                reinterpret_cast<void *>(offsetof(PointVertex, position)));
    m_gl->glEnableVertexAttribArray(1);
    m_gl->glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(PointVertex),
                                reinterpret_cast<void *>(offsetof(PointVertex, color)));
    if (!area) {
        m_gl->glDrawArrays(mode, 0, buffer.count);
    } else {
        for (const auto &[first, count] : buffer.chunks.runsMeeting(*area))
            m_gl->glDrawArrays(mode, first, count);
    }
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void PreviewRenderer::setViewMarks(const QImage &marks)
{
    if (!m_ready)
        return;
    if (marks.isNull()) {
        m_marksSize = {};
        return;
    }
    const QImage pixels = marks.format() == QImage::Format_ARGB32_Premultiplied
        ? marks
        : marks.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!m_marksTexture) {
        m_gl->glGenTextures(1, &m_marksTexture);
        m_gl->glBindTexture(GL_TEXTURE_2D, m_marksTexture);
        // Nearest: the marks stay crisp blocks instead of a blurred haze.
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    m_gl->glBindTexture(GL_TEXTURE_2D, m_marksTexture);
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, int(pixels.bytesPerLine() / 4));
    // Premultiplied ARGB32 is B, G, R, A in memory on this little-endian platform.
    if (pixels.size() != m_marksSize)
        m_gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0, GL_BGRA,
                           GL_UNSIGNED_BYTE, pixels.constBits());
    else
        m_gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels.width(), pixels.height(), GL_BGRA,
                              GL_UNSIGNED_BYTE, pixels.constBits());
    m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    m_marksSize = pixels.size();
}

void PreviewRenderer::drawView(unsigned targetFramebuffer, QSize targetSize, QRect viewport, QRect marksViewport)
{
    m_passes.view = false;
    if (!canDraw())
        return;
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    m_gl->glViewport(0, 0, targetSize.width(), targetSize.height());
    m_gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The grey only shows where the picture leaves the target uncovered.
    if (!viewport.contains(QRect(QPoint(0, 0), targetSize))) {
        m_gl->glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        m_gl->glClear(GL_COLOR_BUFFER_BIT);
    }

    m_gl->glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
    // The widget stays opaque whatever alpha the camera delivered.
    m_gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    m_textureProgram->bind();
    m_textureProgram->setUniformValue("yDirection", kIntoWidget);
    // The camera picture, then the overlay layer over it with the blend the composed picture
    // uses: the same pixels as drawing the composed picture, without making it first.
    m_textureProgram->setUniformValue("mirror", m_cameraMirror == Mirror::LeftRight ? 1.0f : 0.0f,
                                      m_cameraMirror == Mirror::TopBottom ? 1.0f : 0.0f);
    m_gl->glActiveTexture(GL_TEXTURE0);
    m_gl->glBindTexture(GL_TEXTURE_2D, m_cameraTexture);
    // Shown at its own size the picture maps pixel to pixel: nearest sampling gives the same
    // result at a fraction of the cost.
    const GLint filter = viewport.size() == m_textureSize ? GL_NEAREST : GL_LINEAR;
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    m_gl->glBindVertexArray(m_quadVao);
    m_gl->glDrawArrays(GL_TRIANGLES, 0, 6);

    if (overlaysShown() && m_layerCurrent) {
        // Outside the overlays' bounds the layer is clear and would leave the camera's pixels:
        // blend only inside them.
        const QRect scissor = overlayScissor(viewport);
        m_gl->glEnable(GL_SCISSOR_TEST);
        m_gl->glScissor(scissor.x(), scissor.y(), scissor.width(), scissor.height());
        m_textureProgram->setUniformValue("mirror", 0.0f, 0.0f);
        m_gl->glBindTexture(GL_TEXTURE_2D, m_layerTexture);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        m_gl->glEnable(GL_BLEND);
        m_gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        m_gl->glDrawArrays(GL_TRIANGLES, 0, 6);
        m_gl->glDisable(GL_BLEND);
        m_gl->glDisable(GL_SCISSOR_TEST);
    }

    if (m_marksTexture && !m_marksSize.isEmpty() && !marksViewport.isEmpty()) {
        m_gl->glViewport(marksViewport.x(), marksViewport.y(), marksViewport.width(), marksViewport.height());
        m_textureProgram->setUniformValue("mirror", 0.0f, 0.0f);
        m_gl->glBindTexture(GL_TEXTURE_2D, m_marksTexture);
        m_gl->glEnable(GL_BLEND);
        m_gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        m_gl->glDrawArrays(GL_TRIANGLES, 0, 6);
        m_gl->glDisable(GL_BLEND);
    }

    m_gl->glBindVertexArray(0);
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    m_gl->glUseProgram(0);
    m_gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_passes.view = true;
}

// The part of `viewport` (GL's bottom-left origin) where the overlay layer can hold anything: the
// vertices' clip-space bounds, widened by two pixels for the width of lines and points. The
// layer's clip y points down the picture and the view pass shows its top row at the top, so clip
// y maps to the viewport the same way up.
QRect PreviewRenderer::overlayScissor(QRect viewport) const
{
    ClipBounds b = m_lines.count > 0 ? m_lines.chunks.bounds() : ClipBounds{};
    if (m_points.count > 0)
        b.add(m_points.chunks.bounds());
    if (b.empty)
        return {};
    auto toX = [&](float cx) { return viewport.x() + (double(cx) + 1.0) * 0.5 * viewport.width(); };
    auto toY = [&](float cy) { return viewport.y() + (double(cy) + 1.0) * 0.5 * viewport.height(); };
    const double margin = 2.0 * std::max(1.0, double(viewport.width()) / std::max(1, m_textureSize.width()));
    const int x0 = int(std::floor(toX(b.minX) - margin)), x1 = int(std::ceil(toX(b.maxX) + margin));
    const int y0 = int(std::floor(toY(b.minY) - margin)), y1 = int(std::ceil(toY(b.maxY) + margin));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(viewport);
}

QImage PreviewRenderer::readComposedPicture()
{
    // The picture was last drawn straight from the camera texture, or things changed since: the
    // texture still holds the newest frame (also after a refresh dropped it), so compose now.
    if (!m_pictureCurrent && m_ready && m_cameraUploaded)
        compose();
    if (!m_composed || !m_fbo)
        return {};
    QImage image(m_textureSize, QImage::Format_ARGB32);
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    m_gl->glPixelStorei(GL_PACK_ROW_LENGTH, int(image.bytesPerLine() / 4));
    m_gl->glReadPixels(0, 0, m_textureSize.width(), m_textureSize.height(), GL_BGRA,
                       GL_UNSIGNED_BYTE, image.bits());
    m_gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return image;
}

} // namespace lumavue
