/*
 * Drives one recording from a modal dialog and shows its length by counting 100 ms timer ticks.
 * Start tells the delegate to begin and then starts the timer, but ticks count only after status 5
 * has moved m_elapsed from -1 to 0. The Close button and the time limit both end in done(), which
 * stops the timer before it tells the delegate to stop. The chosen limit lives in the preferences,
 * and timerAction() reads it there on each tick.
 */
#include "preview/ui/RecordWindowController.h"

#include "core/Log.h"
#include "settings/Preferences.h"
#include "widgets/DialogPlacement.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lumavue {

RecordWindowController::RecordWindowController(Preferences &preferences, QWidget *parent)
    : QDialog(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("RecordWindowController"));
    setWindowTitle(tr("Record"));
    setModal(true);

    m_secondsFld = new QLabel(QStringLiteral("0.0"), this);
    m_secondsFld->setObjectName(QStringLiteral("secondsFld"));
    m_secondsFld->setAccessibleName(tr("Recorded time"));
    m_secondsFld->setAlignment(Qt::AlignCenter);
    QFont big = m_secondsFld->font();
    big.setPointSize(big.pointSize() * 2);
    big.setFamily(QStringLiteral("monospace"));
    m_secondsFld->setFont(big);
    m_secondsFld->setMinimumWidth(180);

    m_limitFld = new QComboBox(this);
    m_limitFld->setObjectName(QStringLiteral("limitFld"));
    m_limitFld->setAccessibleName(tr("Time limit"));
    m_startBtn = new QPushButton(tr("Start"), this);
    m_startBtn->setObjectName(QStringLiteral("startBtn"));
    m_startBtn->setAccessibleName(tr("Start"));
    m_startBtn->setDefault(true);
    m_closeBtn = new QPushButton(tr("Close"), this);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setAccessibleName(tr("Close"));

    auto *row = new QHBoxLayout;
    row->addWidget(m_limitFld);
    row->addStretch(1);
    row->addWidget(m_startBtn);
    row->addWidget(m_closeBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_secondsFld);
    layout->addLayout(row);

    // windowDidLoad
    int selected = 0;
    for (int i = 0; i < int(std::size(kLimits)); ++i) {
        m_limitFld->addItem(QString::fromLatin1(kLimits[i].title));
        if (kLimits[i].seconds == m_preferences.maxRecord)
            selected = i;
    }
    m_limitFld->setCurrentIndex(selected);

    // `activated` fires only when the user picks an entry, so the setCurrentIndex() call above
    // does not write the preferences.
    connect(m_limitFld, &QComboBox::activated, this, &RecordWindowController::limitBtnClicked);
    connect(m_startBtn, &QPushButton::clicked, this, &RecordWindowController::startBtnClicked);
    connect(m_closeBtn, &QPushButton::clicked, this, &RecordWindowController::closeBtnClicked);
}

RecordWindowController::~RecordWindowController()
{
    stopTimer();
}

void RecordWindowController::setParentWindow(const QWidget *window) { placeDialogOnParent(this, window); }

void RecordWindowController::limitBtnClicked()
{
    const int i = m_limitFld->currentIndex();
    // The combo box reports -1 when nothing is selected, which must not index kLimits.
    if (i < 0 || i >= int(std::size(kLimits)))
        return;
    if (kLimits[i].seconds != m_preferences.maxRecord) {
        m_preferences.maxRecord = kLimits[i].seconds;
        m_preferences.save();
    }
}

void RecordWindowController::startBtnClicked()
{
    if (m_started)
        return;
    // Set before the delegate is called, so a second click handled during startRecord() returns at
    // the check above.
    m_started = true;
    m_limitFld->setEnabled(false);
    m_startBtn->setEnabled(false);
    m_closeBtn->setText(m_stopTitle);
    m_closeBtn->setAccessibleName(m_stopTitle);
    if (m_delegate)
        m_delegate->startRecord(this);
    // A plain timer keeps ticking during the dialog's own modal event loop.
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &RecordWindowController::timerAction);
    m_timer->start();
}

// Only code 5 matters here: it starts the count, and a repeated 5 would start it again from zero.
void RecordWindowController::recordStatusDidChange(int64_t status)
{
    if (status != 5)
        return;
    qCInfo(lcPreview, "recordStatusDidChange: %d %s", int(status), m_timer ? "(timer)" : "(null)");
    m_elapsed = 0;
}

void RecordWindowController::timerAction()
{
    // Still -1: recording was asked for, but status 5 has not come yet, so the label keeps its
    // "0.0".
    if (m_elapsed < 0)
        return;
    m_elapsed += 1;
    const int limit = m_preferences.maxRecord;
    // The limit is in seconds and m_elapsed in tenths: with 30, tick 300 still shows "30.0" and
    // tick 301 ends the dialog. Values below 10, including 0 for "No Limit", never end it.
    if (limit >= 10 && m_elapsed > limit * 10) {
        done(QDialog::Accepted);
        return;
    }
    m_secondsFld->setText(fmtSeconds());
}

QString RecordWindowController::fmtSeconds(int e)
{
    if (e <= 600)
        return QStringLiteral("%1.%2").arg(e / 10).arg(e % 10);
    // For e = 7545: 7545 / 600 = 12 minutes, the remaining 345 tenths give 34 seconds and 5
    // tenths, so "12:34.5". Seconds are padded to two digits.
    return QStringLiteral("%1:%2.%3").arg(e / 600).arg((e % 600) / 10, 2, 10, QLatin1Char('0')).arg(e % 10);
}

void RecordWindowController::closeBtnClicked()
{
    done(QDialog::Accepted);
}

void RecordWindowController::stopTimer()
{
    if (!m_timer)
        return;
    m_timer->stop();
    // When the limit is reached this runs inside the timer's own timeout signal, so deletion waits
    // for the event loop. The null pointer makes a further call, such as the destructor's, do
    // nothing.
    m_timer->deleteLater();
    m_timer = nullptr;
}

void RecordWindowController::done(int result)
{
    stopTimer();
    if (m_started) {
        // Cleared before stopRecord(), so a done() called from within the delegate does not stop
        // the recording twice.
        m_started = false;
        if (m_delegate)
            m_delegate->stopRecord();
    }
    QDialog::done(result);
}

} // namespace lumavue
