// The drawing side of the preview view: its native GL surface, the refresh (upload, overlays,
// view pass) and the read-backs.
#include "preview/view/PreviewView.h"

#include "preview/view/FrameIntake.h"
#include "preview/view/PreviewRenderer.h"

#include "core/Log.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPalette>
#include <QResizeEvent>

#include <cmath>

namespace lumavue {

namespace {
// Where no picture is drawn: the view's margins and the background of widgets laid over it.
const QColor kViewGrey = QColor::fromRgbF(0.1f, 0.1f, 0.1f);
} // namespace

// ---------------------------------------------------------------- surface

void PreviewView::releaseGL()
{
    if (!m_glReady)
        return;
    m_renderer->release();
    m_glReady = false;
}

void PreviewView::surfaceWillBeDestroyed()
{
    releaseGL();
}

void PreviewView::refresh()
{
    if (m_surface)
        m_surface->update();
}

void PreviewView::placeAbovePicture(QWidget *overlay)
{
    overlay->setAttribute(Qt::WA_NativeWindow);
    // Nothing shows through a native window: it paints its own background, the view's grey, on
    // every repaint, or old text would stay behind the new.
    QPalette palette = overlay->palette();
    palette.setColor(QPalette::Window, kViewGrey);
    overlay->setPalette(palette);
    overlay->setAutoFillBackground(true);
    overlay->raise();
}

bool PreviewView::makeCurrent()
{
    if (!m_surface || !m_surface->context())
        return false;
    m_surface->makeCurrent();
    return true;
}

void PreviewView::doneCurrent()
{
    if (m_surface && m_surface->context())
        m_surface->doneCurrent();
}

void PreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_surface->setGeometry(rect());
}

void PreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The native window exists from the first show on; the surface goes into it then (and
    // into the new one should the widget have been given another).
    if (m_surface->parent() != windowHandle())
        m_surface->setParent(windowHandle());
    m_surface->setGeometry(rect());
    m_surface->show();
}

void PreviewView::hideEvent(QHideEvent *event)
{
    m_surface->hide();
    QWidget::hideEvent(event);
}

// ---------------------------------------------------------------- refresh

void PreviewView::surfaceDidInitialize()
{
    if (!initializeOpenGLFunctions()) {
        qCWarning(lcPreview, "Could not get OpenGL 3.3 core functions; the preview stays empty");
        return;
    }
    if (m_glReady)
        m_renderer->release();
    m_glReady = m_renderer->initialize(this);
    // New GL objects: the overlay buffers start empty, the marks must go up again.
    m_overlaySourceChanged = true;
    m_peakingMarksChanged = true;
}

void PreviewView::paintGL()
{
    m_lastPasses = {};
    const QSize target = m_surface->size() * m_surface->devicePixelRatio();
    // Every refresh draws the whole surface: nothing to show is the view's grey.
    // Through the context's basic functions, which exist also where the 3.3 ones could not be
    // had.
    auto showGrey = [&] {
        QOpenGLFunctions *gl = m_surface->context()->functions();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_surface->defaultFramebufferObject());
        gl->glViewport(0, 0, target.width(), target.height());
        gl->glClearColor(kViewGrey.redF(), kViewGrey.greenF(), kViewGrey.blueF(), 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    };
    if (!m_glReady) {
        showGrey();
        return;
    }

    FrameIntake::Latest latest = m_intake->takeLatest();
    m_renderer->syncResources(latest.resourceGeneration, latest.resourcesWanted,
                              latest.textureWidth, latest.textureHeight);
    if (latest.dropTexture)
        m_renderer->dropCameraTexture();
    if (latest.frame)
        m_renderer->uploadCameraFrame(*latest.frame, latest.mirror);
    // Hand the buffer back to the pipeline at once.
    latest.frame.reset();

    if (!m_renderer->canDraw()) {
        showGrey();
        return;
    }

    // Only the overlay vertices that changed since the last refresh go to the GPU.
    const MyDataArray<PointVertex> &lines = m_overlayOverride ? m_totalLines : m_shapes.totalLines();
    const MyDataArray<PointVertex> &points = m_overlayOverride ? m_totalPoints : m_shapes.totalPoints();
    OverlayChanges changes = m_shapes.takeOverlayChanges();
    if (m_overlayOverride)
        changes.revision = m_overrideRevision;
    if (m_overlaySourceChanged || changes.revision != m_lastSourceRevision) {
        ++m_overlayRevision;
        m_lastSourceRevision = changes.revision;
    }
    if (m_overlaySourceChanged) {
        changes.lines = VertexRange::all(lines.count);
        changes.points = VertexRange::all(points.count);
        m_overlaySourceChanged = false;
    }
    m_renderer->syncOverlays(lines.data, lines.count, changes.lines, points.data, points.count,
                             changes.points, m_overlayRevision);
    m_renderer->prepareOverlays(m_geometry.ratio() == 2);
    drawInto(m_surface->defaultFramebufferObject(), target);

    const PreviewRenderer::Passes passes = m_renderer->lastPasses();
    m_lastPasses = {passes.offscreen, passes.lines, passes.points, passes.view};
    ++m_drawnFrames;
}

// The view pass into a target of `target` device pixels that stands where this widget is.
void PreviewView::drawInto(unsigned framebuffer, QSize target)
{
    if (m_peakingMarksChanged) {
        m_renderer->setViewMarks(m_peakingMarks);
        m_peakingMarksChanged = false;
    }
    // Place the zoomed picture: it starts at frame origin - pan offset in the container; this
    // widget sits at pos() in the container. GL's viewport counts from the bottom.
    const qreal dpr = m_surface->devicePixelRatio();
    auto toViewport = [&](double x, double y, double w, double h) {
        const int vw = int(std::lround(w * dpr));
        const int vh = int(std::lround(h * dpr));
        const int vx = int(std::lround((x - this->x()) * dpr));
        const int vy = target.height() - int(std::lround((y - this->y()) * dpr)) - vh;
        return QRect(vx, vy, vw, vh);
    };
    const GeoRect picture = m_geometry.pictureRectInContainer();
    const QRectF marks = m_peakingTarget;
    m_renderer->drawView(framebuffer, target, toViewport(picture.x, picture.y, picture.width, picture.height),
                         toViewport(marks.x(), marks.y(), marks.width(), marks.height()));
}

QImage PreviewView::composedPicture()
{
    if (!m_glReady || !makeCurrent())
        return {};
    QImage image = m_renderer->readComposedPicture();
    doneCurrent();
    return image;
}

QImage PreviewView::shownPicture()
{
    if (!m_glReady || !makeCurrent())
        return {};
    const QSize target = m_surface->size() * m_surface->devicePixelRatio();
    QImage image;
    if (m_renderer->canDraw() && !target.isEmpty()) {
        QOpenGLFramebufferObject fbo(target);
        // Opaque from the start, as a window's own buffer is: the view pass keeps alpha as it is.
        fbo.bind();
        glViewport(0, 0, target.width(), target.height());
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        drawInto(fbo.handle(), target);
        image = fbo.toImage().convertToFormat(QImage::Format_RGB32);
    }
    doneCurrent();
    return image;
}

void PreviewView::setPeakingMarks(const QImage &marks, const QRectF &target)
{
    m_peakingMarks = marks;
    m_peakingTarget = marks.isNull() ? QRectF() : target;
    m_peakingMarksChanged = true;
    refresh();
}

} // namespace lumavue
