#pragma once

#include "preview/FocusMeasure.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;

namespace lumavue {

class Preferences;
class PreviewView;

// The focus aid of the main window: the View menu's "Focus Aid", "Focus Peaking" and "Capture
// Sharpest", the live sharpness figure with its bar in the status area, and the peaking marks.
// The figure is measured on the capture thread (FocusMeter); this side only shows it, ten times
// a second, while the aid is on.
class FocusAidController : public QObject {
    Q_OBJECT
public:
    // How long "Capture Sharpest" watches for the sharpest picture.
    static constexpr int kSharpestWindowMs = 10000;
    // Saves a picture as a normal photo (named, announced and listed); false when it was not saved.
    using PhotoSaver = std::function<bool(const QImage &picture)>;

    FocusAidController(PreviewView &view, QWidget &container, Preferences &preferences, QObject *parent = nullptr);
    ~FocusAidController() override;

    void addMenuItems(QMenu *viewMenu);
    void setPhotoSaver(PhotoSaver saver) { m_savePhoto = std::move(saver); }
    // Enables the commands that need pictures.
    void setCapturing(bool capturing);
    // Keeps the status widgets in place when the container resizes.
    void layout();

    void setFocusAidEnabled(bool on);
    void setPeakingEnabled(bool on);
    bool isFocusAidEnabled() const;
    // Starts the sharpest-picture window; triggered again while it runs, it ends it early.
    void captureSharpest();
    bool isCapturingSharpest() const;
    // Ends the window now and saves its sharpest picture; false when there was none or saving failed.
    bool finishCaptureSharpest();

    // Refreshes the figure, the bar and the marks from the latest measurement.
    void refresh();

    QAction *focusAidAction() const { return m_focusAidAction; }
    QAction *peakingAction() const { return m_peakingAction; }
    QAction *sharpestAction() const { return m_sharpestAction; }
    QLabel *statusText() const { return m_statusText; }
    QProgressBar *sharpnessBar() const { return m_bar; }

signals:
    // The sharpest picture of a "Capture Sharpest" window was handed to the photo saver.
    void sharpestCaptured(bool saved, double sharpness);

private:
    void updateRegion();
    void updateWidgets();
    void applyRunningState();

    PreviewView &m_view;
    QWidget &m_container;
    Preferences &m_preferences;
    PhotoSaver m_savePhoto;
    QAction *m_focusAidAction = nullptr;
    QAction *m_peakingAction = nullptr;
    QAction *m_sharpestAction = nullptr;
    QLabel *m_statusText = nullptr;
    QProgressBar *m_bar = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_sharpestTimer = nullptr;
    qint64 m_sharpestStartedMs = 0;
    uint64_t m_lastSerial = 0;
    bool m_capturing = false;
};

} // namespace lumavue
