#include "preview/view/PreviewView.h"

#include "core/Log.h"
#include "preview/view/FrameIntake.h"
#include "measure/TextNotes.h"
#include "preview/view/PreviewRenderer.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

// Resources of a static library must be registered by name, outside any namespace.
static void initPreviewShaderResources()
{
    Q_INIT_RESOURCE(shaders);
}

namespace lumavue {

PreviewView::PreviewView(QWidget *container)
    : QWidget(container), m_intake(std::make_unique<FrameIntake>()),
      m_renderer(std::make_unique<PreviewRenderer>()),
      m_stillExporter(std::make_unique<StillExporter>()), m_recorder(std::make_unique<MovieRecorder>())
{
    initPreviewShaderResources();

    // The surface is a child of this widget's own native window and covers it; the widget
    // itself never paints. Siblings laid over the picture stack above this window
    // (placeAbovePicture).
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(0, 0, 100, 100);
    m_surface = new PreviewSurface(*this);

    // The intake calls these on the capture thread; each is carried over to the GUI thread.
    // Queued calls on `this` are dropped if the view is gone by then.
    FrameIntake::Callbacks callbacks;
    callbacks.zoomPosDidChange = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                rebuildOverlays();
                if (m_locationDelegate)
                    m_locationDelegate->previewViewZoomPosDidChange();
            },
            Qt::QueuedConnection);
    };
    callbacks.frameSizeDidChange = [this](uint64_t serial) {
        QMetaObject::invokeMethod(this, [this, serial] { frameSizeDidChange(serial); },
                                  Qt::QueuedConnection);
    };
    callbacks.frameDidArrive = [this] {
        // One pending repaint at a time; further frames just replace the slot's contents.
        if (!m_updatePosted.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_updatePosted.store(false);
                    refresh();
                },
                Qt::QueuedConnection);
    };
    m_intake->setCallbacks(std::move(callbacks));
    m_intake->setMovieFrameSink([recorder = m_recorder.get()](const VideoFramePtr &frame) {
        recorder->appendMovieFrame(frame);
    });
    m_shapes.setOverlayText(&m_overlayText);
    m_shapes.setDecorations(&m_decorations);
    m_pointer.setCalibrationTarget(&m_decorations);
}

PreviewView::~PreviewView()
{
    m_intake->setCallbacks({});
    m_intake->setMovieFrameSink({});
    // A movie still running is finished before the view goes.
    m_recorder.reset();
    m_stillExporter.reset();
    // The surface releases the GL objects while this view is still whole, and goes before the
    // native window it sits in.
    delete m_surface;
    m_surface = nullptr;
}

// ---------------------------------------------------------------- capture session

void PreviewView::updateVideoFrame(const VideoFramePtr &frame)
{
    m_intake->updateVideoFrame(frame);
}

void PreviewView::frameSizeDidChange(uint64_t serial)
{
    // A later size change or a stopPreview has overtaken this one.
    if (serial != m_intake->sizeChangeSerial())
        return;
    const FrameIntake::Sizes sizes = m_intake->sizes();
    m_geometry.frameSizeDidChange(sizes.textureWidth, sizes.textureHeight);
    startPreview();
    // Figures are drawn in the picture's clip space, which follows its size.
    rebuildOverlays();
}

void PreviewView::stopPreview()
{
    m_intake->stopPreview();
    m_geometry.reset();
    m_decorations.setCalibration(-1.0f, m_decorations.unitCode());
    m_decorations.stopCalibration();
    refresh();
}

void PreviewView::setOriginWidth(int w) { m_intake->setOriginWidth(w); }
void PreviewView::setOriginHeight(int h) { m_intake->setOriginHeight(h); }
void PreviewView::setFakeWidth(int w) { m_intake->setFakeWidth(w); }
void PreviewView::setFakeHeight(int h) { m_intake->setFakeHeight(h); }
int PreviewView::originWidth() const { return m_intake->sizes().originWidth; }
int PreviewView::originHeight() const { return m_intake->sizes().originHeight; }
int PreviewView::fakeWidth() const { return m_intake->sizes().fakeWidth; }
int PreviewView::fakeHeight() const { return m_intake->sizes().fakeHeight; }
int PreviewView::textureWidth() const { return m_intake->sizes().textureWidth; }
int PreviewView::textureHeight() const { return m_intake->sizes().textureHeight; }
void PreviewView::usingFilter(int code) { m_intake->usingFilter(code); }
int PreviewView::zoomPos() const { return m_intake->zoomPos(); }
void PreviewView::setZoomPos(int pos) { m_intake->setZoomPos(pos); }
float PreviewView::videoFrameRate() const { return m_intake->videoFrameRate(); }

FocusMeter &PreviewView::focusMeter() { return m_intake->focusMeter(); }

int PreviewView::filterCode() const { return m_intake->filterCode(); }

Mirror PreviewView::pictureMirror() const { return m_renderer->cameraMirror(); }

int PreviewView::recordingStatus() const { return int(m_recorder->recordingStatus()); }

bool PreviewView::saveImageFile(const StillRequest &request, StillExporter::Completion done)
{
    QImage picture = composedPicture();
    if (picture.isNull()) {
        qCWarning(lcPreview, "Can NOT save file: %s (no picture yet)", qUtf8Printable(request.path));
        return false;
    }
    return m_stillExporter->save(picture, request, std::move(done));
}

void PreviewView::startRecord(const QString &path, PreviewViewRecordDelegate *delegate, RecordFinished finished)
{
    m_recordDelegate = delegate;
    const uint64_t serial = ++m_recordingSerial;
    MovieRecorder::Callbacks callbacks;
    // Recording thread: the frame gate changes at once, the delegate hears it on this thread.
    callbacks.statusDidChange = [this, serial](int64_t status) {
        m_intake->setRecordingStatus(int(status));
        QMetaObject::invokeMethod(
            this,
            [this, serial, status] {
                if (serial == m_recordingSerial && m_recordDelegate)
                    m_recordDelegate->recordStatusDidChange(status);
            },
            Qt::QueuedConnection);
    };
    callbacks.didFinish = [this, finished = std::move(finished)](MovieRecorder::Outcome outcome,
                                                                 const std::string &message) {
        if (!finished)
            return;
        QMetaObject::invokeMethod(
            this, [finished, outcome, text = QString::fromStdString(message)] { finished(outcome, text); },
            Qt::QueuedConnection);
    };
    m_recorder->startRecord(path.toStdString(), textureWidth(), textureHeight(), std::move(callbacks));
}

void PreviewView::stopRecord()
{
    m_recorder->stopRecord();
}

void PreviewView::setMovieFrameSink(std::function<void(const VideoFramePtr &)> sink)
{
    m_intake->setMovieFrameSink(std::move(sink));
}

// ---------------------------------------------------------------- geometry

GeoSize PreviewView::containerSize() const
{
    const QWidget *container = parentWidget();
    if (!container)
        return {};
    return {double(container->width()), double(container->height())};
}

// The widget covers only the visible part of the frame; paintGL places the picture in it.
void PreviewView::applyGeometry()
{
    const GeoRect visible = m_geometry.visibleRect(containerSize());
    setGeometry(QRectF(visible.x, visible.y, visible.width, visible.height).toAlignedRect());
    refresh();
}

QPointF PreviewView::viewLocation() const
{
    const GeoPoint p = m_geometry.viewLocation();
    return {p.x, p.y};
}

void PreviewView::zoomTo(int step)
{
    if (!m_geometry.zoomTo(step, containerSize()))
        return;
    applyGeometry();
    if (m_locationDelegate) {
        m_locationDelegate->previewViewFrameDidChange();
        m_locationDelegate->previewViewZoomDidChange();
    }
}

void PreviewView::offsetLocationTo(float x, float y)
{
    m_geometry.offsetLocationTo(x, y, containerSize());
    applyGeometry();
    if (m_locationDelegate)
        m_locationDelegate->previewViewLocationDidChange(viewLocation());
}

void PreviewView::windowDidResize()
{
    if (!m_geometry.windowDidResize(containerSize()))
        return;
    applyGeometry();
    if (m_locationDelegate) {
        m_locationDelegate->previewViewFrameDidChange();
        m_locationDelegate->previewViewLocationDidChange(viewLocation());
    }
}

void PreviewView::startPreview()
{
    zoomTo(ViewGeometry::startingStep(containerSize(), m_geometry.bitmapWidth(),
                                      m_geometry.bitmapHeight()));
    // Pointer motion is reported over the whole view, also without a pressed button.
    setMouseTracking(true);
}

void PreviewView::preferencesDidChange()
{
    rebuildOverlays();
}

QRectF PreviewView::frame() const
{
    const GeoRect r = m_geometry.frame();
    return {r.x, r.y, r.width, r.height};
}

QRectF PreviewView::bounds() const
{
    const GeoRect r = m_geometry.bounds();
    return {r.x, r.y, r.width, r.height};
}

QPointF PreviewView::viewLocation0() const
{
    const GeoPoint p = m_geometry.viewLocation0();
    return {p.x, p.y};
}

void PreviewView::setViewLocation0(QPointF p)
{
    m_geometry.setViewLocation0({p.x(), p.y()});
}

QPointF PreviewView::containerToView(QPointF c) const
{
    const GeoPoint v = m_geometry.containerToView({c.x(), c.y()});
    return {v.x, v.y};
}

QPointF PreviewView::viewToPicture(QPointF v) const
{
    const GeoPoint p = m_geometry.viewToPicture({v.x(), v.y()});
    return {p.x, p.y};
}

QPointF PreviewView::containerToPicture(QPointF c) const
{
    return viewToPicture(containerToView(c));
}

QPointF PreviewView::widgetToPicture(QPointF w) const
{
    return containerToPicture(w + QPointF(pos()));
}

// ---------------------------------------------------------------- overlays and measurement

void PreviewView::setOverlayVertices(const void *lines, int lineCount, const void *points,
                                     int pointCount)
{
    auto fill = [](MyDataArray<PointVertex> &array, const void *src, int n) {
        array.clear();
        if (!src || n <= 0 || !array.grow(n))
            return;
        std::memcpy(array.data, src, size_t(n) * sizeof(PointVertex));
        array.count = n;
    };
    fill(m_totalLines, lines, lineCount);
    fill(m_totalPoints, points, pointCount);
    m_overlayOverride = true;
    m_overlaySourceChanged = true; // every vertex is new
    ++m_overrideRevision;
    refresh();
}

void PreviewView::setOverlayRebuildHandler(std::function<void()> handler)
{
    m_overlayRebuildHandler = std::move(handler);
}

void PreviewView::rebuildOverlays()
{
    m_shapes.setTextureSize(textureWidth(), textureHeight());
    m_shapes.setZoomPos(zoomPos());
    m_shapes.redrawLinesAndPoints();
    if (m_overlayRebuildHandler)
        m_overlayRebuildHandler();
    refresh();
}

void PreviewView::changeOperation(int code)
{
    if (m_shapes.changeOperation(code, ratio()))
        zoomTo(ShapeModel::kOneToOneStep);
    refresh();
}

void PreviewView::removeSelectedShape()
{
    m_shapes.removeSelectedShape();
    refresh();
}

void PreviewView::removeLastShape()
{
    m_shapes.removeLastShape();
    refresh();
}

void PreviewView::setInputText(const QString &text, int status)
{
    lumavue::setInputText(m_shapes, text.toStdString(), status);
    refresh();
}

void PreviewView::setOverlayStyle(const OverlayStyle &style, const QFont &font)
{
    m_textRasteriser.setFont(font);
    // setStyle also tells the model that every label must be drawn again with the new font.
    m_shapes.setStyle(style);
    m_shapes.invalidateDrawings();
    rebuildOverlays();
}

Point2D PreviewView::PointerHost::viewLocation() const
{
    const QPointF p = m_view.viewLocation();
    return {p.x(), p.y()};
}

void PreviewView::PointerHost::viewLocationDidChange(Point2D location)
{
    if (m_view.m_locationDelegate)
        m_view.m_locationDelegate->previewViewLocationDidChange(QPointF(location.x, location.y));
}

PointerEvent PreviewView::pointerEvent(const QMouseEvent *event) const
{
    // The widget covers only the visible part of the frame: go through the container to reach
    // view (bounds) coordinates. Screen y grows upwards for the pointer machine.
    const QPointF view = containerToView(event->position() + QPointF(pos()));
    const QPointF global = event->globalPosition();
    return PointerEvent{{view.x(), view.y()}, {global.x(), -global.y()}};
}

void PreviewView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pointer.mouseDown(pointerEvent(event));
        refresh();
    } else if (event->button() == Qt::RightButton) {
        m_pointer.rightMouseDown();
    }
    event->accept();
}

void PreviewView::mouseMoveEvent(QMouseEvent *event)
{
    const uint64_t revision = m_shapes.overlayRevision();
    if (event->buttons() & Qt::LeftButton)
        m_pointer.mouseDragged(pointerEvent(event));
    else
        m_pointer.mouseMoved(pointerEvent(event));
    // Most pointer motion changes nothing on the picture (a pan repaints through the geometry):
    // no refresh for it.
    if (m_shapes.overlayRevision() != revision)
        refresh();
    event->accept();
}

void PreviewView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pointer.mouseUp(pointerEvent(event));
        refresh();
    }
    event->accept();
}

void PreviewView::contextMenuEvent(QContextMenuEvent *event)
{
    // The right button does nothing on the picture.
    event->accept();
}

// Reticles and calibrated labels are drawn at the 1:1 step only, so both switch to it.
void PreviewView::changeScale(int reticle)
{
    qCInfo(lcPreview, "changeScale: %d", m_geometry.ratio());
    if (m_geometry.ratio() != 2)
        zoomTo(2);
    m_decorations.setScaleType(reticle);
    rebuildOverlays();
}

void PreviewView::setCalibration(float pixelsPerUnit, int unit)
{
    m_decorations.setCalibration(pixelsPerUnit, unit);
    if (m_geometry.ratio() != 2)
        zoomTo(2);
    rebuildOverlays();
}

void PreviewView::setUnit(const QString &unit)
{
    setCalibration(-2.0f, unit == QStringLiteral("mm") ? 0 : 1);
}

void PreviewView::startCalibration()
{
    const int containerWidth = int(containerSize().width);
    m_decorations.startCalibration(containerWidth, textureWidth());
    if (m_geometry.ratio() != 2)
        zoomTo(2);
    rebuildOverlays();
}

void PreviewView::stopCalibration()
{
    m_decorations.stopCalibration();
    if (m_geometry.ratio() != 2)
        zoomTo(2);
    rebuildOverlays();
}

void PreviewView::removeAllShapes()
{
    m_totalLines.clear();
    m_totalPoints.clear();
    m_overlaySourceChanged |= m_overlayOverride;
    m_overlayOverride = false;
    m_shapes.removeAllShapes();
    rebuildOverlays();
}

// Delete and Backspace remove the selected figure; the zoom commands live in the window's menus.
void PreviewView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        m_pointer.keyDown(event->key() == Qt::Key_Delete ? OverlayKey::Delete : OverlayKey::Backspace);
        refresh();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace lumavue
