/*
 * Connects the focus menu commands, the sharpness widgets and the view's FocusMeter. Every change
 * of the aid, the peaking, the capture state or the sharpest window ends in applyRunningState,
 * which sets up the meter, menu items, widgets and refresh timer from the current state. While the
 * widgets are shown, each timer tick sends the visible region to the meter and draws its latest
 * reading. Capture Sharpest opens a window in the meter, which a single-shot timer, the user or
 * the loss of the camera ends; the first two hand the best frame to the photo saver.
 */
#include "app/FocusAidController.h"

#include "core/Log.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lumavue {

namespace {

constexpr int kRefreshMs = 100;
// Peaking marks: a bright colour that stands out on stained and unstained specimens alike.
constexpr QRgb kPeakingColour = qRgba(255, 40, 200, 255);

} // namespace

// The label and bar are children of the container, which deletes them. They stay hidden until
// applyRunningState finds a reason to show them.
FocusAidController::FocusAidController(PreviewView &view, QWidget &container, Preferences &preferences,
                                       QObject *parent)
    : QObject(parent), m_view(view), m_container(container), m_preferences(preferences)
{
    m_statusText = new QLabel(&container);
    m_statusText->setObjectName(QStringLiteral("focusStatusText"));
    m_statusText->setAccessibleName(QStringLiteral("Sharpness"));
    m_statusText->setStyleSheet(QStringLiteral("color: #f0f0f0;"));
    m_bar = new QProgressBar(&container);
    m_bar->setObjectName(QStringLiteral("sharpnessBar"));
    m_bar->setAccessibleName(QStringLiteral("Sharpness against the best seen"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    PreviewView::placeAbovePicture(m_statusText);
    PreviewView::placeAbovePicture(m_bar);
    m_statusText->hide();
    m_bar->hide();

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &FocusAidController::refresh);
    m_sharpestTimer = new QTimer(this);
    m_sharpestTimer->setSingleShot(true);
    connect(m_sharpestTimer, &QTimer::timeout, this, [this] { finishCaptureSharpest(); });
    layout();
}

// The meter belongs to the view, so the view must still exist here. An open sharpest window is
// dropped without a photo or a signal.
FocusAidController::~FocusAidController()
{
    m_view.focusMeter().setEnabled(false);
    if (m_view.focusMeter().isSharpestWindowOpen())
        m_view.focusMeter().endSharpestWindow();
}

void FocusAidController::addMenuItems(QMenu *viewMenu)
{
    viewMenu->addSeparator();
    m_focusAidAction = viewMenu->addAction(QStringLiteral("&Focus Aid"));
    m_focusAidAction->setObjectName(QStringLiteral("focusAidAction"));
    m_focusAidAction->setCheckable(true);
    m_focusAidAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    connect(m_focusAidAction, &QAction::toggled, this, &FocusAidController::setFocusAidEnabled);
    m_peakingAction = viewMenu->addAction(QStringLiteral("Focus &Peaking"));
    m_peakingAction->setObjectName(QStringLiteral("focusPeakingAction"));
    m_peakingAction->setCheckable(true);
    m_peakingAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(m_peakingAction, &QAction::toggled, this, &FocusAidController::setPeakingEnabled);
    m_sharpestAction = viewMenu->addAction(QStringLiteral("Capture &Sharpest"));
    m_sharpestAction->setObjectName(QStringLiteral("captureSharpestAction"));
    m_sharpestAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    connect(m_sharpestAction, &QAction::triggered, this, &FocusAidController::captureSharpest);

    // Remembered from the last session; the peaking marks come with the aid.
    m_peakingAction->setChecked(m_preferences.focusPeaking);
    m_focusAidAction->setChecked(m_preferences.focusAid);
    // When both saved settings are off, setChecked changes nothing and emits no toggled, so this
    // call is what sets the first state of the menu items.
    applyRunningState();
}

void FocusAidController::setCapturing(bool capturing)
{
    m_capturing = capturing;
    if (!capturing && isCapturingSharpest()) {
        // The microscope went away: nothing sharp will come; end the window without a photo.
        m_sharpestTimer->stop();
        // The frame it returns is dropped on purpose. The timer was stopped first, so
        // finishCaptureSharpest does not run later for this window.
        m_view.focusMeter().endSharpestWindow();
        emit sharpestCaptured(false, 0.0);
    }
    applyRunningState();
}

bool FocusAidController::isFocusAidEnabled() const
{
    // Before addMenuItems there is no action to ask, so the meter's own state answers.
    return m_focusAidAction ? m_focusAidAction->isChecked() : m_view.focusMeter().isEnabled();
}

void FocusAidController::setFocusAidEnabled(bool on)
{
    // The menu item holds the state. If it differs, changing it emits toggled, which calls this
    // method again with both equal; that inner call saves and applies, so the outer one returns.
    // Without a menu item only the preference is stored, and addMenuItems picks it up later.
    if (m_focusAidAction && m_focusAidAction->isChecked() != on) {
        m_focusAidAction->setChecked(on); // comes back here through toggled
        return;
    }
    if (m_preferences.focusAid != on) {
        m_preferences.focusAid = on;
        m_preferences.save();
    }
    applyRunningState();
}

void FocusAidController::setPeakingEnabled(bool on)
{
    // Same round trip through the menu item as in setFocusAidEnabled.
    if (m_peakingAction && m_peakingAction->isChecked() != on) {
        m_peakingAction->setChecked(on);
        return;
    }
    if (m_preferences.focusPeaking != on) {
        m_preferences.focusPeaking = on;
        m_preferences.save();
    }
    applyRunningState();
}

// Derives everything from the current state rather than from what changed, so it can be called
// again at any time. State such as m_capturing or the meter's window must be updated before the
// call.
void FocusAidController::applyRunningState()
{
    const bool aid = isFocusAidEnabled();
    const bool peaking = aid && m_peakingAction && m_peakingAction->isChecked();
    FocusMeter &meter = m_view.focusMeter();
    meter.setPeakingEnabled(peaking);
    meter.setEnabled(aid);
    // Only greyed out: the check mark stays, so peaking returns when the aid is switched on again.
    if (m_peakingAction)
        m_peakingAction->setEnabled(aid);
    if (m_sharpestAction) {
        m_sharpestAction->setEnabled(m_capturing);
        m_sharpestAction->setText(isCapturingSharpest() ? QStringLiteral("Stop Capture &Sharpest")
                                                        : QStringLiteral("Capture &Sharpest"));
    }
    // A sharpest window shows the widgets even with the aid off, because the label carries its
    // countdown.
    const bool shown = aid || isCapturingSharpest();
    m_statusText->setVisible(shown);
    m_bar->setVisible(shown);
    // updateWidgets returns early when peaking is off, so old marks have to be removed here.
    if (!peaking)
        m_view.setPeakingMarks(QImage(), QRectF());
    if (shown) {
        layout();
        updateRegion();
        // Starting an active timer would restart its interval and put off the next tick.
        if (!m_refreshTimer->isActive())
            m_refreshTimer->start();
    } else {
        m_refreshTimer->stop();
        // Forgets the last drawn reading, so the marks are drawn again after a restart even if the
        // serial has not moved.
        m_lastSerial = 0;
    }
    updateWidgets();
}

void FocusAidController::layout()
{
    m_statusText->setGeometry(15, 40, 190, 19);
    m_bar->setGeometry(15, 60, 120, 8);
    m_statusText->raise();
    m_bar->raise();
}

void FocusAidController::updateRegion()
{
    // The part of the picture the window shows, in the processed frame's pixels.
    const QPointF a = m_view.containerToPicture(QPointF(0, 0));
    const QPointF b = m_view.containerToPicture(QPointF(m_container.width(), m_container.height()));
    QRectF visible = QRectF(a, b).normalized();
    const int w = m_view.textureWidth(), h = m_view.textureHeight();
    // The view mirrors the frames it shows: the frames' pixels are the other way round.
    const Mirror mirror = m_view.pictureMirror();
    // Flips the position and keeps the size: in a frame 1000 wide, a visible span of 100 to 400
    // becomes 600 to 900.
    if (mirror == Mirror::LeftRight)
        visible.moveLeft(w - visible.right());
    if (mirror == Mirror::TopBottom)
        visible.moveTop(h - visible.bottom());
    // Rounds outwards, so pixels that are only partly visible are included.
    const QRect r = visible.toAlignedRect();
    m_view.focusMeter().setRegion({r.x(), r.y(), r.width(), r.height()});
}

// The region is sent on every tick, so a change in what the view shows reaches the meter without a
// separate notification.
void FocusAidController::refresh()
{
    updateRegion();
    updateWidgets();
}

void FocusAidController::updateWidgets()
{
    FocusMeter &meter = m_view.focusMeter();
    const FocusMeter::Reading r = meter.reading();
    QString text;
    if (isCapturingSharpest()) {
        const qint64 left = kSharpestWindowMs - (QDateTime::currentMSecsSinceEpoch() - m_sharpestStartedMs);
        // Rounds up to whole seconds: 9001 ms left shows 10, 1 ms shows 1. The lower limit keeps a
        // late timer from showing a negative number.
        text = QStringLiteral("Turn the focus: %1 s left").arg(std::max<qint64>(0, (left + 999) / 1000));
    } else if (r.serial == 0) {
        text = m_capturing ? QStringLiteral("Sharpness: measuring…") : QStringLiteral("Sharpness: no picture");
    } else {
        text = QStringLiteral("Sharpness: %1").arg(r.sharpness, 0, 'f', r.sharpness < 100 ? 1 : 0);
    }
    m_statusText->setText(text);
    // The bar is the share of the best value: 50 against a peak of 80 gives 63. A peak of 0 gives
    // an empty bar instead of a division by zero.
    m_bar->setValue(r.peak > 0 ? int(std::lround(std::clamp(r.sharpness / r.peak, 0.0, 1.0) * 100.0)) : 0);

    // The marks are rebuilt once per reading; ticks without a new serial leave them as they are.
    if (!meter.isPeakingEnabled() || r.serial == m_lastSerial)
        return;
    // Stored before the mask is fetched, so a reading without a usable mask clears the marks once
    // and is not tried again.
    m_lastSerial = r.serial;
    PeakingMask mask;
    FocusRegion region;
    if (!meter.peakingMask(mask, region) || mask.width <= 0 || mask.height <= 0) {
        m_view.setPeakingMarks(QImage(), QRectF());
        return;
    }
    QImage marks(mask.width, mask.height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so each one is written, 0 being fully
    // transparent. The mask's rows follow one another without padding.
    for (int y = 0; y < mask.height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(marks.scanLine(y));
        const uint8_t *m = mask.pixels.data() + size_t(y) * size_t(mask.width);
        for (int x = 0; x < mask.width; ++x)
            row[x] = m[x] ? kPeakingColour : 0;
    }
    // Back from frame pixels to where the view shows them.
    const Mirror mirror = m_view.pictureMirror();
    const int w = m_view.textureWidth(), h = m_view.textureHeight();
    QRectF shown(region.x, region.y, region.width, region.height);
    // The same flip as in updateRegion undoes it: 600 to 900 of 1000 goes back to 100 to 400. The
    // image has to be mirrored as well, or the marks would sit reversed inside the right
    // rectangle.
    if (mirror == Mirror::LeftRight) {
        shown.moveLeft(w - shown.right());
        marks = marks.mirrored(true, false);
    }
    if (mirror == Mirror::TopBottom) {
        shown.moveTop(h - shown.bottom());
        marks = marks.mirrored(false, true);
    }
    // Picture to container: the mapping is a scale and a shift, found from two points.
    const QPointF p0 = m_view.containerToPicture(QPointF(0, 0));
    const QPointF p1 = m_view.containerToPicture(QPointF(100, 100));
    // If container points 0 and 100 map to picture 50 and 100, the scale is 100 / 50 = 2, and
    // picture x 70 lands at (70 - 50) * 2 = 40. Equal points fall back to 1 to avoid dividing by
    // zero.
    const double sx = p1.x() != p0.x() ? 100.0 / (p1.x() - p0.x()) : 1.0;
    const double sy = p1.y() != p0.y() ? 100.0 / (p1.y() - p0.y()) : 1.0;
    const QPointF topLeft((shown.left() - p0.x()) * sx, (shown.top() - p0.y()) * sy);
    const QPointF bottomRight((shown.right() - p0.x()) * sx, (shown.bottom() - p0.y()) * sy);
    // The view lays them over the shown picture only, so they are never part of a photo or movie.
    m_view.setPeakingMarks(marks, QRectF(topLeft, bottomRight).normalized());
}

bool FocusAidController::isCapturingSharpest() const
{
    // The meter's window is the only record of a running capture; there is no second flag to keep
    // in step.
    return m_view.focusMeter().isSharpestWindowOpen();
}

void FocusAidController::captureSharpest()
{
    if (isCapturingSharpest()) {
        finishCaptureSharpest();
        return;
    }
    if (!m_capturing)
        return;
    m_view.focusMeter().beginSharpestWindow();
    // Set before applyRunningState, which draws the countdown from it at once.
    m_sharpestStartedMs = QDateTime::currentMSecsSinceEpoch();
    m_sharpestTimer->start(kSharpestWindowMs);
    qCInfo(lcApp, "Capture sharpest: watching for %d s", kSharpestWindowMs / 1000);
    applyRunningState();
}

bool FocusAidController::finishCaptureSharpest()
{
    // When the user ends the window early the timer is still running and would otherwise fire
    // later, perhaps into a newer window.
    m_sharpestTimer->stop();
    double sharpness = 0.0;
    Mirror mirror = Mirror::None;
    const VideoFramePtr frame = m_view.focusMeter().endSharpestWindow(&sharpness, &mirror);
    // Called after the window is closed, so the menu text and label leave their capture state
    // before the photo is saved.
    applyRunningState();
    bool saved = false;
    if (!frame || frame->width <= 0 || frame->height <= 0) {
        qCWarning(lcApp, "Capture sharpest: no picture arrived");
    } else {
        // BGRA bytes are QImage's RGB32 on a little-endian machine; copied, since the frame
        // goes back to the capture pool.
        QImage picture(frame->pixels.data(), frame->width, frame->height, frame->bytesPerRow, QImage::Format_RGB32);
        picture = picture.copy();
        // As the view showed it: a flip is drawn by the camera pass, unless an upscale already
        // made it in the frame's pixels.
        if (mirror != Mirror::None)
            picture = picture.mirrored(mirror == Mirror::LeftRight, mirror == Mirror::TopBottom);
        // Without a photo saver the picture counts as not saved.
        saved = m_savePhoto && m_savePhoto(picture);
        qCInfo(lcApp, "Capture sharpest: sharpness %.1f, %s", sharpness, saved ? "saved" : "not saved");
    }
    // Sent on failure too, so a listener hears of the end of the window whether or not a photo
    // came of it.
    emit sharpestCaptured(saved, sharpness);
    return saved;
}

} // namespace lumavue
