/*
 * Runs a series of timed photos from a dialog that stays usable beside the main window. The fields
 * become a plan, start() hands it to the scheduler, and two timers then drive the run: a
 * single-shot one for the moment of the next photo and a 250 ms one that refreshes the progress
 * and watches the microscope. The scheduler holds the run's state; this code gives it the time,
 * the camera's comings and goings and the result of each save. A run ends through stop() or is
 * noticed in tick(), and both paths emit runDidEnd.
 */
#include "app/TimeLapseWindowController.h"

#include "app/FileFlows.h"
#include "app/PreviewWindowController.h"
#include "core/Log.h"
#include "devices/MicroscopeInfo.h"
#include "preview/view/PreviewView.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace lumavue {

namespace {

// Multipliers of the unit pop-ups: seconds, minutes, hours.
constexpr int64_t kUnitMs[] = {1000, 60 * 1000, 3600 * 1000};

// The items must stay in the order of kUnitMs, because plan() uses the current index to pick the
// multiplier.
QComboBox *unitPopup(QWidget *parent, const char *name, const QString &accessible)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(accessible);
    box->addItems({QObject::tr("seconds"), QObject::tr("minutes"), QObject::tr("hours")});
    return box;
}

QString stateText(TimeLapseState state)
{
    switch (state) {
    case TimeLapseState::Idle: return QObject::tr("Not started");
    case TimeLapseState::Running: return QObject::tr("Running");
    case TimeLapseState::WaitingForMicroscope: return QObject::tr("Waiting for the microscope to return");
    case TimeLapseState::Finished: return QObject::tr("Finished");
    case TimeLapseState::Stopped: return QObject::tr("Stopped");
    case TimeLapseState::Failed: return QObject::tr("Stopped: a photo could not be saved");
    }
    // Reached only by a value outside the enum. Without a default case, a compiler can warn when a
    // new state has no text here.
    return {};
}

} // namespace

TimeLapseWindowController::TimeLapseWindowController(PreviewWindowController &window, FileFlows &files)
    : QDialog(&window), m_window(window), m_files(files)
{
    setObjectName(QStringLiteral("TimeLapseWindowController"));
    setWindowTitle(tr("Time-lapse"));
    setModal(false);

    m_intervalFld = new QSpinBox(this);
    m_intervalFld->setObjectName(QStringLiteral("intervalFld"));
    m_intervalFld->setAccessibleName(tr("Interval"));
    // The range counts in the chosen unit and does not change with it: 1440 is 24 minutes in
    // seconds but 24 hours in minutes.
    m_intervalFld->setRange(1, 1440);
    m_intervalFld->setValue(10);
    m_intervalUnitFld = unitPopup(this, "intervalUnitFld", tr("Interval unit"));

    m_countMode = new QRadioButton(tr("Number of photos"), this);
    m_countMode->setObjectName(QStringLiteral("countMode"));
    m_countMode->setAccessibleName(tr("Take a number of photos"));
    m_durationMode = new QRadioButton(tr("Total duration"), this);
    m_durationMode->setObjectName(QStringLiteral("durationMode"));
    m_durationMode->setAccessibleName(tr("Take photos for a total duration"));
    auto *modes = new QButtonGroup(this);
    modes->addButton(m_countMode);
    modes->addButton(m_durationMode);
    m_countMode->setChecked(true);
    m_countFld = new QSpinBox(this);
    m_countFld->setObjectName(QStringLiteral("countFld"));
    m_countFld->setAccessibleName(tr("Number of photos"));
    m_countFld->setRange(1, TimeLapsePlan::kMaxCount);
    m_countFld->setValue(10);
    m_durationFld = new QSpinBox(this);
    m_durationFld->setObjectName(QStringLiteral("durationFld"));
    m_durationFld->setAccessibleName(tr("Total duration"));
    m_durationFld->setRange(1, 10000);
    m_durationFld->setValue(1);
    m_durationUnitFld = unitPopup(this, "durationUnitFld", tr("Duration unit"));
    // Index 2 is hours, so the duration starts out as 1 hour.
    m_durationUnitFld->setCurrentIndex(2);

    m_planText = new QLabel(this);
    m_planText->setObjectName(QStringLiteral("planText"));
    m_progressText = new QLabel(tr("Not started"), this);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressText->setAccessibleName(tr("Time-lapse progress"));
    m_progressText->setMinimumWidth(360);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setAccessibleName(tr("Photos taken"));

    auto *interval = new QHBoxLayout;
    interval->addWidget(m_intervalFld);
    interval->addWidget(m_intervalUnitFld);
    auto *count = new QHBoxLayout;
    count->addWidget(m_countMode);
    count->addWidget(m_countFld);
    auto *duration = new QHBoxLayout;
    duration->addWidget(m_durationMode);
    duration->addWidget(m_durationFld);
    duration->addWidget(m_durationUnitFld);
    auto *form = new QFormLayout;
    form->addRow(tr("Every:"), interval);
    form->addRow(count);
    form->addRow(duration);
    form->addRow(m_planText);

    auto *buttons = new QDialogButtonBox(this);
    m_startButton = buttons->addButton(tr("Start"), QDialogButtonBox::AcceptRole);
    m_stopButton = buttons->addButton(tr("Stop"), QDialogButtonBox::ActionRole);
    m_closeButton = buttons->addButton(QDialogButtonBox::Close);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_startButton->setAccessibleName(tr("Start time-lapse"));
    m_stopButton->setAccessibleName(tr("Stop time-lapse"));
    m_closeButton->setAccessibleName(tr("Close"));
    // Buttons act themselves; the dialog box must not close the dialog on Start.
    disconnect(buttons, nullptr, this, nullptr);
    connect(m_startButton, &QPushButton::clicked, this, [this] { start(); });
    connect(m_stopButton, &QPushButton::clicked, this, &TimeLapseWindowController::stop);
    // Close just hides the dialog. The timers are its children and keep running, so a run goes on
    // in the background and showDialog() brings it back.
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::hide);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progressText);
    layout->addWidget(m_progressBar);
    layout->addWidget(buttons);

    for (QSpinBox *box : {m_intervalFld, m_countFld, m_durationFld})
        connect(box, &QSpinBox::valueChanged, this, &TimeLapseWindowController::updateFields);
    for (QComboBox *box : {m_intervalUnitFld, m_durationUnitFld})
        connect(box, &QComboBox::currentIndexChanged, this, &TimeLapseWindowController::updateFields);
    // One radio button is enough here: the group is exclusive, so choosing the duration also
    // toggles this one off.
    connect(m_countMode, &QRadioButton::toggled, this, &TimeLapseWindowController::updateFields);

    m_photoTimer = new QTimer(this);
    // Single-shot because armPhotoTimer() works out a new delay from the scheduler's due time for
    // each wait.
    m_photoTimer->setSingleShot(true);
    m_photoTimer->setTimerType(Qt::PreciseTimer); // photos within a few ms of their time
    connect(m_photoTimer, &QTimer::timeout, this, &TimeLapseWindowController::photoTimerFired);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(250);
    connect(m_progressTimer, &QTimer::timeout, this, &TimeLapseWindowController::tick);
    // The times passed to the scheduler are milliseconds since this point, not wall-clock times.
    // The clock must run before the first nowMs().
    m_clock.start();
    updateFields();
}

TimeLapseWindowController::~TimeLapseWindowController() = default;

void TimeLapseWindowController::addMenuItem(QMenu *menu)
{
    QAction *a = menu->addAction(tr("&Time-lapse…"), this, &TimeLapseWindowController::showDialog);
    a->setObjectName(QStringLiteral("timeLapseAction"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
}

void TimeLapseWindowController::showDialog()
{
    updateFields();
    show();
    raise();
    activateWindow();
}

TimeLapsePlan TimeLapseWindowController::plan() const
{
    TimeLapsePlan p;
    // The index is -1 when a pop-up has no selection, and the clamp then takes seconds. The
    // product is 64-bit because 1440 hours are 5,184,000,000 ms, more than a 32-bit int holds.
    // Example: 10 with minutes gives 10 * 60,000 = 600,000 ms.
    p.intervalMs = int64_t(m_intervalFld->value()) * kUnitMs[std::clamp(m_intervalUnitFld->currentIndex(), 0, 2)];
    if (m_countMode->isChecked())
        p.count = m_countFld->value();
    else
        p.durationMs = int64_t(m_durationFld->value()) * kUnitMs[std::clamp(m_durationUnitFld->currentIndex(), 0, 2)];
    return p;
}

// Brings the dialog in line with the run and the fields: inputs are locked during a run, and just
// the inputs of the chosen mode are open otherwise. The plan is checked on each edit, so its
// problem text replaces the photo count and disables Start.
void TimeLapseWindowController::updateFields()
{
    const bool running = m_scheduler.isActive();
    for (QWidget *w : std::initializer_list<QWidget *>{m_intervalFld, m_intervalUnitFld, m_countMode, m_durationMode})
        w->setEnabled(!running);
    m_countFld->setEnabled(!running && m_countMode->isChecked());
    m_durationFld->setEnabled(!running && m_durationMode->isChecked());
    m_durationUnitFld->setEnabled(!running && m_durationMode->isChecked());
    const TimeLapsePlan p = plan();
    const std::string problem = p.problem();
    m_planText->setText(problem.empty() ? tr("%n photo(s)", nullptr, p.plannedCount())
                                        : QString::fromStdString(problem));
    m_startButton->setEnabled(!running && problem.empty());
    m_stopButton->setEnabled(running);
}

// Checks everything that could prevent a run before touching the scheduler, so a false return
// leaves the previous run's photo list and progress as they were.
bool TimeLapseWindowController::start()
{
    if (m_scheduler.isActive())
        return false;
    const TimeLapsePlan p = plan();
    if (!p.problem().empty())
        return false;
    if (!m_window.isCapturing()) {
        QMessageBox::information(this, tr("Time-lapse"), tr("Connect a microscope first: there is no picture to take."));
        return false;
    }
    if (!m_files.ensureFolder())
        return false;
    const MicroscopePtr current = m_window.catalogue().currentMicroscope();
    // Remembered so that another microscope plugged in during the run does not count as this one's
    // return.
    m_microscopeID = current ? current->uniqueID : std::string();
    m_photos.clear();
    m_scheduler.start(p, nowMs());
    qCInfo(lcApp, "Time-lapse: %d photos every %lld ms", p.plannedCount(), static_cast<long long>(p.intervalMs));
    m_progressBar->setRange(0, p.plannedCount());
    // Must run before the first photo: tick() reports the end of a run only while this timer is
    // active, and a run can already end during that first call.
    m_progressTimer->start();
    photoTimerFired(); // the first photo is due at once
    updateFields();
    return true;
}

// Ends the run by hand. Stopping the progress timer here also keeps a later tick(), for instance
// from a save that finishes afterwards, from emitting runDidEnd a second time.
void TimeLapseWindowController::stop()
{
    if (!m_scheduler.isActive())
        return;
    m_scheduler.stop();
    m_photoTimer->stop();
    m_progressTimer->stop();
    qCInfo(lcApp, "Time-lapse stopped after %d photos", m_scheduler.progress(nowMs()).taken);
    updateProgress();
    updateFields();
    emit runDidEnd(m_scheduler.state());
}

void TimeLapseWindowController::armPhotoTimer()
{
    // A negative due time means there is nothing to wait for, so the timer stays off.
    const int64_t due = m_scheduler.nextDueMs();
    if (due < 0)
        return;
    // An overdue photo gets a delay of 0 and fires on the next pass of the event loop. With due at
    // 20,000 and now at 19,400 the delay is 600 ms. The upper clamp keeps the value within the
    // timer's int.
    m_photoTimer->start(int(std::clamp<int64_t>(due - nowMs(), 0, INT32_MAX)));
}

// Moves the scheduler between running and waiting. Present means that capture is on, the current
// microscope is the one the run started with and the view has a picture.
void TimeLapseWindowController::watchMicroscope()
{
    const MicroscopePtr current = m_window.catalogue().currentMicroscope();
    const bool present = m_window.isCapturing() && current && current->uniqueID == m_microscopeID
                         && m_window.previewView()->textureWidth() > 0;
    if (m_scheduler.state() == TimeLapseState::Running && !present) {
        qCInfo(lcApp, "Time-lapse: waiting for the microscope to return");
        m_scheduler.microscopeDidDisappear(nowMs());
        // The return is judged against this count: if 500 frames had been delivered, at least 503
        // are needed before the run resumes. A picture left in the view is therefore not taken for
        // a new one.
        m_framesAtDisappearance = m_window.framesDelivered();
        m_photoTimer->stop();
    } else if (m_scheduler.state() == TimeLapseState::WaitingForMicroscope && present
               && m_window.framesDelivered() > m_framesAtDisappearance + 2) {
        // Back, and fresh pictures flow again.
        qCInfo(lcApp, "Time-lapse: the microscope is back");
        m_scheduler.microscopeDidReturn(nowMs());
        armPhotoTimer();
    }
}

void TimeLapseWindowController::photoTimerFired()
{
    // Looked at first, so a microscope lost since the last tick puts the run on hold before poll()
    // can ask for a photo.
    watchMicroscope();
    if (m_scheduler.poll(nowMs())) {
        if (m_scheduler.lastLatenessMs() > 100)
            qCInfo(lcApp, "Time-lapse photo %lld ms late", static_cast<long long>(m_scheduler.lastLatenessMs()));
        QString name;
        // The save may report back after the dialog is gone; the guarded pointer is then null and
        // the callback does nothing.
        QPointer<TimeLapseWindowController> self(this);
        m_files.saveImageFile(
            [self](bool written, const QString &saved) {
                if (!self)
                    return;
                // The name is added before tick(), which may emit runDidEnd, so a listener that
                // reads photosOfRun() finds the last photo in it.
                if (written)
                    self->m_photos << saved;
                self->m_scheduler.photoDidSave(written, self->nowMs());
                self->tick();
            },
            &name);
    }
    tick();
}

void TimeLapseWindowController::tick()
{
    if (m_scheduler.isActive()) {
        watchMicroscope();
        // A timer already counting down is left alone; one that has fired or was stopped gets the
        // next due time.
        if (!m_photoTimer->isActive())
            armPhotoTimer();
    }
    updateProgress();
    // The progress timer doubles as the mark of a run whose end is not yet reported. It is stopped
    // before the signal, so a nested or later tick() does not report the same end again.
    if (!m_scheduler.isActive() && m_progressTimer->isActive()) {
        m_progressTimer->stop();
        m_photoTimer->stop();
        updateFields();
        qCInfo(lcApp, "Time-lapse ended: %s", qUtf8Printable(stateText(m_scheduler.state())));
        emit runDidEnd(m_scheduler.state());
    }
}

void TimeLapseWindowController::updateProgress()
{
    const TimeLapseProgress p = m_scheduler.progress(nowMs());
    QString text = tr("Photos taken: %1 of %2").arg(p.taken).arg(p.planned);
    if (p.missed > 0)
        text += tr(" (%1 missed)").arg(p.missed);
    if (p.state == TimeLapseState::Running && p.nextInMs >= 0)
        text += tr(" · next in %1 · time left %2")
                    .arg(QString::fromStdString(formatTimeLapseDuration(p.nextInMs)),
                         QString::fromStdString(formatTimeLapseDuration(p.timeLeftMs)));
    else
        text += QStringLiteral(" · ") + stateText(p.state);
    m_progressText->setText(text);
    // QProgressBar ignores values beyond its maximum, so the count is capped to keep the bar full
    // instead of stale.
    m_progressBar->setValue(std::min(p.taken, m_progressBar->maximum()));
}

} // namespace lumavue
