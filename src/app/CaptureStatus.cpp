/*
 * Turns capture events and a polled frame counter into one state and one message for the user.
 * captureDidStart() starts the polling; each poll compares the counter with the last value seen,
 * and a changed count returns the state to Live while a still one leads to NoPicture after
 * kStallMs. Recovery is only requested by signal, and the owner must carry it out and report back
 * through captureDidStart() or captureDidFail().
 */
#include "app/CaptureStatus.h"

#include "core/Log.h"

#include <QTimer>

namespace lumavue {

CaptureStatus::CaptureStatus(std::function<uint64_t()> frameCounter, QObject *parent)
    : QObject(parent), m_frameCounter(std::move(frameCounter))
{
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollMs);
    connect(m_pollTimer, &QTimer::timeout, this, &CaptureStatus::poll);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryDelayMs);
    connect(m_retryTimer, &QTimer::timeout, this, &CaptureStatus::captureRetryRequested);
}

void CaptureStatus::setState(State state, const QString &message)
{
    m_state = state;
    // The state may change without a signal: listeners hear only of a new text.
    if (message == m_message)
        return;
    m_message = message;
    if (!message.isEmpty())
        qCWarning(lcCapture, "%s", qUtf8Printable(message));
    emit messageChanged(message);
}

void CaptureStatus::captureDidStart()
{
    m_retryTimer->stop();
    m_restartedForStall = false;
    // The present count is the baseline, so frames from an earlier capture do not pass for new
    // ones.
    m_lastCount = m_frameCounter();
    m_sinceFrame.start();
    m_pollTimer->start();
    // Until the first frame the picture is simply not there yet; the stall timer covers it.
    setState(State::Live, QString());
}

void CaptureStatus::captureDidFail(const QString &error)
{
    m_pollTimer->stop();
    setState(State::StartFailed, QStringLiteral("Could not start the microscope: %1").arg(error));
    // A start alone does not give the retry back, only a frame seen by poll() does. A camera that
    // starts but fails again without a picture is therefore not retried in an endless loop.
    if (!m_retried) {
        m_retried = true;
        m_retryTimer->start();
    }
}

void CaptureStatus::picturesAreUnreadable(const QString &what)
{
    if (m_state != State::Live && m_state != State::NoPicture && m_state != State::Unreadable)
        return; // a report from a stream that is already gone
    setState(State::Unreadable, QStringLiteral("The microscope sends pictures Lumavue cannot read (%1)").arg(what));
}

void CaptureStatus::microscopeDidDisconnect()
{
    m_pollTimer->stop();
    // A retry still waiting would try to start a device that is no longer there.
    m_retryTimer->stop();
    setState(State::Disconnected, QStringLiteral("Microscope disconnected"));
}

void CaptureStatus::noMicroscopeFound()
{
    m_pollTimer->stop();
    setState(State::NoMicroscope, QStringLiteral("No microscope found. Connect one to a USB port."));
}

void CaptureStatus::poll()
{
    const uint64_t count = m_frameCounter();
    if (count != m_lastCount) {
        m_lastCount = count;
        m_sinceFrame.restart();
        m_restartedForStall = false;
        m_retried = false;
        if (m_state == State::NoPicture || m_state == State::Unreadable)
            qCInfo(lcCapture, "Pictures arrive again");
        setState(State::Live, QString());
        return;
    }
    // The time runs from the poll that last saw a new frame, and polls come every 250 ms, so a
    // stall is normally reported 3 to 3.25 seconds after that poll.
    if (m_sinceFrame.elapsed() < kStallMs)
        return;
    if (m_state == State::Live)
        setState(State::NoPicture, QStringLiteral("No picture from the microscope"));
    // Reached in the same poll that sets NoPicture. An Unreadable state keeps its more exact
    // message and asks for no restart.
    if (m_state == State::NoPicture && !m_restartedForStall) {
        m_restartedForStall = true;
        qCInfo(lcCapture, "Restarting the stream once");
        emit streamRestartRequested();
    }
}

} // namespace lumavue
