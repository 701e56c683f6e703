#pragma once

#include "preview/movie/PreviewViewRecordDelegate.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace lumavue {

class Preferences;
class RecordWindowController;

// Starts and stops the recording the dialog asks for; the main window.
class RecordWindowDelegate {
public:
    virtual ~RecordWindowDelegate() = default;
    virtual void startRecord(RecordWindowController *dialog) = 0;
    virtual void stopRecord() = 0;
};

// The modal record dialog: a time limit, Start, and the close button that becomes Stop. The
// time shown counts from the first written frame, in tenths of a second.
class RecordWindowController : public QDialog, public PreviewViewRecordDelegate {
    Q_OBJECT
public:
    struct Limit {
        const char *title;
        int seconds;
    };
    static constexpr Limit kLimits[] = {{"No Limit", 0},      {"30 seconds", 30}, {"60 seconds", 60},
                                        {"10 minutes", 600}, {"30 minutes", 1800}, {"1hour", 3600}};

    RecordWindowController(Preferences &preferences, QWidget *parent = nullptr);
    ~RecordWindowController() override;

    void setDelegate(RecordWindowDelegate *delegate) { m_delegate = delegate; }
    // The close button's title while recording (the localised "stop").
    void setStopTitle(const QString &title) { m_stopTitle = title; }
    // Centred horizontally over `window`, top edge 77 points below the window's top.
    void setParentWindow(const QWidget *window);

    void startBtnClicked();
    void closeBtnClicked();
    void limitBtnClicked();
    void timerAction();
    void recordStatusDidChange(int64_t status) override;

    // "59.9", "60.0", then "1:00.1", "12:34.5".
    static QString fmtSeconds(int elapsed);
    QString fmtSeconds() const { return fmtSeconds(m_elapsed); }

    bool started() const { return m_started; }
    int elapsed() const { return m_elapsed; }
    QLabel *secondsFld() const { return m_secondsFld; }
    QComboBox *limitFld() const { return m_limitFld; }
    QPushButton *startBtn() const { return m_startBtn; }
    QPushButton *closeBtn() const { return m_closeBtn; }
    QTimer *timer() const { return m_timer; }

    // Every way of ending the dialog (Stop, the time limit, the close box, Escape) passes here,
    // so a running recording is stopped exactly once.
    void done(int result) override;

private:
    void stopTimer();

    Preferences &m_preferences;
    RecordWindowDelegate *m_delegate = nullptr;
    QString m_stopTitle = QStringLiteral("Stop");
    bool m_started = false;
    int m_elapsed = -1;
    QTimer *m_timer = nullptr;
    QLabel *m_secondsFld = nullptr;
    QComboBox *m_limitFld = nullptr;
    QPushButton *m_startBtn = nullptr;
    QPushButton *m_closeBtn = nullptr;
};

} // namespace lumavue
