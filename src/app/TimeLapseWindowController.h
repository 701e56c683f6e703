#pragma once

#include "timelapse/TimeLapseScheduler.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace lumavue {

class FileFlows;
class PreviewWindowController;

// The "Time-lapse…" dialog: an interval (1 s to 24 h) and a number of photos or a total
// duration; while it runs, the photos taken, the time to the next one and the time left, and a
// Stop button. Photos go through the window's file flows, so they are named, announced and
// listed like any other. Non-modal: the user keeps working while it runs. A run survives a short
// unplug: it waits until the same microscope delivers pictures again.
class TimeLapseWindowController : public QDialog {
    Q_OBJECT
public:
    TimeLapseWindowController(PreviewWindowController &window, FileFlows &files);
    ~TimeLapseWindowController() override;

    // Adds "Time-lapse…" to a menu (the window's File menu).
    void addMenuItem(QMenu *menu);
    void showDialog();

    // The plan in the fields; problem() tells what is wrong with it.
    TimeLapsePlan plan() const;
    bool start();
    void stop();
    const TimeLapseScheduler &scheduler() const { return m_scheduler; }
    QStringList photosOfRun() const { return m_photos; }

    QSpinBox *intervalFld() const { return m_intervalFld; }
    QComboBox *intervalUnitFld() const { return m_intervalUnitFld; }
    QRadioButton *countMode() const { return m_countMode; }
    QRadioButton *durationMode() const { return m_durationMode; }
    QSpinBox *countFld() const { return m_countFld; }
    QSpinBox *durationFld() const { return m_durationFld; }
    QComboBox *durationUnitFld() const { return m_durationUnitFld; }
    QPushButton *startButton() const { return m_startButton; }
    QPushButton *stopButton() const { return m_stopButton; }
    QLabel *progressText() const { return m_progressText; }

signals:
    void runDidEnd(TimeLapseState state);

private:
    int64_t nowMs() const { return m_clock.elapsed(); }
    void tick();
    void photoTimerFired();
    void armPhotoTimer();
    void watchMicroscope();
    void updateProgress();
    void updateFields();

    PreviewWindowController &m_window;
    FileFlows &m_files;
    TimeLapseScheduler m_scheduler;
    QElapsedTimer m_clock;
    QTimer *m_photoTimer = nullptr;
    QTimer *m_progressTimer = nullptr;
    std::string m_microscopeID;     // the microscope the run belongs to
    uint64_t m_framesAtDisappearance = 0;
    QStringList m_photos;

    QSpinBox *m_intervalFld = nullptr;
    QComboBox *m_intervalUnitFld = nullptr;
    QRadioButton *m_countMode = nullptr;
    QRadioButton *m_durationMode = nullptr;
    QSpinBox *m_countFld = nullptr;
    QSpinBox *m_durationFld = nullptr;
    QComboBox *m_durationUnitFld = nullptr;
    QLabel *m_planText = nullptr;
    QLabel *m_progressText = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};

} // namespace lumavue
