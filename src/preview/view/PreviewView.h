#pragma once

#include "core/VideoFrame.h"
#include "measure/MyDataArray.h"
#include "measure/PointerInteraction.h"
#include "measure/PointVertex.h"
#include "measure/ShapeModel.h"
#include "measure/TextPlacement.h"
#include "measure/ViewDecorations.h"
#include "measure/qt/QtTextRasteriser.h"
#include "preview/FocusMeasure.h"
#include "preview/ViewGeometry.h"
#include "preview/movie/MovieRecorder.h"
#include "preview/movie/PreviewViewRecordDelegate.h"
#include "preview/view/StillExporter.h"

#include "preview/view/PreviewSurface.h"

#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

namespace lumavue {

class FrameIntake;
class PreviewRenderer;

// Told about the view's geometry so the main window keeps its sliders and side panel in step.
class PreviewViewLocationDelegate {
public:
    virtual ~PreviewViewLocationDelegate() = default;
    virtual void previewViewFrameDidChange() = 0;
    virtual void previewViewLocationDidChange(QPointF p) = 0;
    virtual void previewViewZoomDidChange() = 0;
    virtual void previewViewZoomPosDidChange() = 0;
};

// The live picture. Frames arrive on the capture thread (`updateVideoFrame`), pass the frame
// pipeline and land in a locked latest-frame slot; the GUI thread uploads the newest one and
// draws at display rate while frames flow (nothing runs while idle).
//
// Geometry: the picture is shown at one of six zoom steps inside the container (the parent
// widget, top-left origin). `frame()` and `bounds()` are the view's rectangle in the container
// and its pan offset; the widget itself only covers the part of that frame the container
// shows, so a 2x zoomed 1920x1440 picture never needs a framebuffer larger than the window.
// Map pointer positions with containerToPicture / widgetToPicture.
//
// The picture is drawn into a native GL window (PreviewSurface), a child of this widget's own
// native window that fills it; it takes no input, so the widget handles the pointer and keys as
// any widget does. Widgets laid over the picture need native windows too (placeAbovePicture).
//
// Not thread-safe beyond that: everything except updateVideoFrame is GUI-thread only, and the
// capture must be stopped before the view is destroyed.
class PreviewView : public QWidget, protected QOpenGLFunctions_3_3_Core, private PreviewSurfaceClient {
    Q_OBJECT
public:
    explicit PreviewView(QWidget *container);
    ~PreviewView() override;

    void setLocationDelegate(PreviewViewLocationDelegate *d) { m_locationDelegate = d; } // weak
    PreviewViewLocationDelegate *locationDelegate() const { return m_locationDelegate; }

    // ---- capture session
    void updateVideoFrame(const VideoFramePtr &frame); // CAPTURE THREAD
    void stopPreview();
    void setOriginWidth(int w);
    void setOriginHeight(int h);
    void setFakeWidth(int w);
    void setFakeHeight(int h);
    int originWidth() const;
    int originHeight() const;
    int fakeWidth() const;
    int fakeHeight() const;
    int textureWidth() const;
    int textureHeight() const;
    void usingFilter(int code);
    int filterCode() const; // the colour filter or mirror in force
    // The mirror the camera pass applies to the frames it shows: a flip, unless an upscale
    // already made it in the frames' pixels.
    Mirror pictureMirror() const;
    int zoomPos() const;
    void setZoomPos(int pos);
    float videoFrameRate() const;
    // Sharpness of the visible picture, measured on the capture thread while switched on.
    FocusMeter &focusMeter();

    // ---- geometry
    QPointF viewLocation() const;
    void offsetLocationTo(float x, float y);
    int bitmapWidth() const { return m_geometry.bitmapWidth(); }
    int bitmapHeight() const { return m_geometry.bitmapHeight(); }
    int ratio() const { return m_geometry.ratio(); }
    void zoomTo(int step);
    static double mapRatio(int step) { return ViewGeometry::mapRatio(step); }
    void startPreview();
    void windowDidResize();
    void preferencesDidChange();

    QRectF frame() const;  // the view's frame in container coordinates
    QRectF bounds() const; // origin = pan offset, size = zoomed picture
    QPointF viewLocation0() const;
    void setViewLocation0(QPointF p);
    // container point -> view point -> picture pixel (origin top-left, y down).
    QPointF containerToView(QPointF containerPoint) const;
    QPointF viewToPicture(QPointF viewPoint) const;
    QPointF containerToPicture(QPointF containerPoint) const;
    // A position in this widget's own coordinates (e.g. QMouseEvent::position()).
    QPointF widgetToPicture(QPointF widgetPoint) const;

    // ---- measurement figures: the shape model draws them into the view-wide overlay arrays,
    // which the lines and points passes draw at the 1:1 zoom step.
    ShapeModel &shapeModel() { return m_shapes; }
    // Selects a tool (operation codes 0 drag ... 9 arrow); tools act at the 1:1 step only, so
    // the view switches to it.
    void changeOperation(int code);
    int getCurrOperation() const { return m_shapes.getCurrOperation(); }
    void removeSelectedShape();
    void removeLastShape();
    // One step of the text tool (status 0 start, 1 edited, 2 cancelled).
    void setInputText(const QString &text, int status);
    // Colours and label font from the settings; redraws every figure.
    void setOverlayStyle(const OverlayStyle &style, const QFont &font);

    // Overlay vertices supplied directly instead of the shape model's (tests of the passes).
    MyDataArray<PointVertex> &totalLines() { return m_totalLines; }
    MyDataArray<PointVertex> &totalPoints() { return m_totalPoints; }
    void setOverlayVertices(const void *lines, int lineCount, const void *points, int pointCount);
    // Rebuilds the overlay arrays (zoom-position label, figures); run on preferencesDidChange and
    // after a zoom-signal frame.
    void setOverlayRebuildHandler(std::function<void()> handler);

    // ---- reticle and calibration. changeScale and setCalibration switch to the 1:1 step; a
    // pixels-per-unit value below -1 keeps the current one (-1 means uncalibrated); unit code 0
    // is "mm", any other "μm".
    void changeScale(int reticle);
    int getCurrScale() const { return m_decorations.scaleType(); }
    void setCalibration(float pixelsPerUnit, int unit);
    float pixelsPerUnit() const { return m_decorations.pixelsPerUnit(); }
    QString unit() const { return QString::fromStdString(m_decorations.unit()); }
    void setUnit(const QString &unit);
    int scalePixels() const { return m_decorations.division().scalePixels; }
    float scaleLen() const { return m_decorations.division().scaleLen; }
    // The calibration line: shown centred by startCalibration, its handles dragged with the
    // pointer; while it shows, the overlays hold only the line.
    void startCalibration();
    void stopCalibration();
    int showCalibrationLine() const { return m_decorations.showCalibrationLine(); }
    int calibrationLineLen() const { return m_decorations.calibrationLineLen(); }
    const CalibrationLine &calibrationLine() const { return m_decorations.calibrationLine(); }
    void removeAllShapes();

    // ---- photos: the composed picture at its full size (overlays only at the 1:1 step) is
    // read back here, on the GUI thread, and written on a worker. False when the file cannot
    // be created; otherwise `done` follows on the GUI thread once the file is complete.
    bool saveImageFile(const StillRequest &request, StillExporter::Completion done = {});
    StillExporter &stillExporter() { return *m_stillExporter; }

    // ---- movies: the camera's own frames (no filter, zoom, upscaling or overlays) at the
    // picture size, on the recording thread. The delegate (held weakly; clear it before it
    // goes) hears the status codes; `finished` hears the outcome once. Both on the GUI thread.
    using RecordFinished = std::function<void(MovieRecorder::Outcome outcome, const QString &message)>;
    void startRecord(const QString &path, PreviewViewRecordDelegate *delegate, RecordFinished finished = {});
    void stopRecord();
    void setRecordDelegate(PreviewViewRecordDelegate *delegate) { m_recordDelegate = delegate; }
    PreviewViewRecordDelegate *recordDelegate() const { return m_recordDelegate; }
    int recordingStatus() const;
    MovieRecorder &movieRecorder() { return *m_recorder; }
    // Replaces where camera frames go while recording (benchmarks and tests of the hand-over).
    void setMovieFrameSink(std::function<void(const VideoFramePtr &)> sink);

    // The composed picture (camera + overlays at the 1:1 step), top row first; null before the
    // first drawn frame.
    QImage composedPicture();
    // What the view pass shows in the widget (picture, grey margins, peaking marks), as the
    // next refresh would draw it; null before the surface has a GL context.
    QImage shownPicture();

    // Focus-peaking marks drawn over the shown picture (never into the composed picture),
    // stretched over `target` in container coordinates; transparent where nothing is marked.
    // A null image clears them.
    void setPeakingMarks(const QImage &marks, const QRectF &target);
    const QImage &peakingMarks() const { return m_peakingMarks; }
    QRectF peakingTarget() const { return m_peakingTarget; }

    // Draws the picture again at the display's next frame.
    void refresh();
    // Widgets laid over the picture in the container (labels, sliders) get a native window of
    // their own above the surface; a plain widget there would be hidden under the picture.
    // They then show their own (window-coloured) background, not the picture, behind them.
    static void placeAbovePicture(QWidget *overlay);
    // The surface's GL context, made current on the GUI thread (benchmarks, read-backs).
    bool makeCurrent();
    void doneCurrent();
    QOpenGLContext *context() const { return m_surface->context(); }

    struct DrawPasses {
        bool offscreen = false;
        bool lines = false;
        bool points = false;
        bool view = false;
    };
    // Which passes the latest refresh ran (all false when it had nothing to draw).
    DrawPasses lastDrawPasses() const { return m_lastPasses; }
    // Number of refreshes that drew a picture.
    int drawnFrameCount() const { return m_drawnFrames; }

protected:
    // One refresh of the surface: upload, passes, view pass (the surface's context current).
    void paintGL();
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The view geometry as the pointer state machine sees it.
    class PointerHost final : public PointerViewport, public DecorationsHost {
    public:
        explicit PointerHost(PreviewView &view) : m_view(view) {}
        int32_t zoomStep() const override { return m_view.ratio(); }
        Point2D viewLocation() const override;
        void offsetLocationTo(float x, float y) override { m_view.offsetLocationTo(x, y); }
        void viewLocationDidChange(Point2D location) override;
        double viewLocationX() const override { return m_view.viewLocation().x(); }
        double containerWidth() const override { return m_view.containerSize().width; }
        void rebuildOverlays() override { m_view.rebuildOverlays(); }

    private:
        PreviewView &m_view;
    };

    PointerEvent pointerEvent(const QMouseEvent *event) const;
    GeoSize containerSize() const;
    void applyGeometry();
    void frameSizeDidChange(uint64_t serial);
    void rebuildOverlays();
    void releaseGL();
    void drawInto(unsigned framebuffer, QSize target);
    void surfaceDidInitialize() override;
    void surfaceWillBeDestroyed() override;
    void paintSurface() override { paintGL(); }

    std::unique_ptr<FrameIntake> m_intake;
    std::unique_ptr<PreviewRenderer> m_renderer;
    std::unique_ptr<StillExporter> m_stillExporter;
    std::unique_ptr<MovieRecorder> m_recorder;
    PreviewViewRecordDelegate *m_recordDelegate = nullptr;
    uint64_t m_recordingSerial = 0;
    ViewGeometry m_geometry;
    PreviewViewLocationDelegate *m_locationDelegate = nullptr;

    MyDataArray<PointVertex> m_totalLines;
    MyDataArray<PointVertex> m_totalPoints;
    bool m_overlayOverride = false; // draw m_totalLines/m_totalPoints instead of the shapes
    bool m_overlaySourceChanged = false; // the renderer must take every vertex of the new source
    uint64_t m_overrideRevision = 0;
    uint64_t m_lastSourceRevision = 0;
    uint64_t m_overlayRevision = 0;
    std::function<void()> m_overlayRebuildHandler;

    // Measurement figures, their text and the pointer; members in dependency order.
    QtTextRasteriser m_textRasteriser;
    TextPlacement m_overlayText{m_textRasteriser};
    ShapeModel m_shapes;
    PointerHost m_pointerHost{*this};
    PointerInteraction m_pointer{m_shapes, m_pointerHost};
    // Reticle, calibration line and the calibration state.
    ViewDecorations m_decorations{m_shapes, m_pointerHost};

    PreviewSurface *m_surface = nullptr; // owned; a child window of this widget's native window
    QImage m_peakingMarks;
    QRectF m_peakingTarget;
    bool m_peakingMarksChanged = false;

    std::atomic<bool> m_updatePosted{false};
    DrawPasses m_lastPasses;
    int m_drawnFrames = 0;
    bool m_glReady = false;
};

} // namespace lumavue
