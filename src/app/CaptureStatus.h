#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace lumavue {

// What the user is told about the camera, and the automatic recoveries that go with it. A dead
// picture must never pass for a live one: each failure has a message, shown on the picture and
// in the status text, that stays until the failure is over.
//
//   start fails, or the stream ends with an error -> "Could not start the microscope: ..."; one
//                                                     retry after kRetryDelayMs
//   no frame for kStallMs                          -> "No picture from the microscope"; one
//                                                     stream restart; gone with the next frame
//   frames that cannot be decoded                  -> "The microscope sends pictures Lumavue
//                                                     cannot read (...)"; gone with the next frame
//   unplugged                                      -> "Microscope disconnected" until another
//                                                     capture starts
//   no microscope at start                         -> a short hint
//
// Main thread only. Frames are noticed by polling a counter the capture thread increments.
class CaptureStatus : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Live, NoMicroscope, StartFailed, NoPicture, Unreadable, Disconnected };

    static constexpr int kStallMs = 3000;
    static constexpr int kRetryDelayMs = 2000;
    static constexpr int kPollMs = 250;

    explicit CaptureStatus(std::function<uint64_t()> frameCounter, QObject *parent = nullptr);

    void captureDidStart();
    // The capture was closed after its start failed or its stream ended with an error.
    void captureDidFail(const QString &error);
    void picturesAreUnreadable(const QString &what);
    void microscopeDidDisconnect();
    void noMicroscopeFound();

    State state() const { return m_state; }
    QString message() const { return m_message; }

signals:
    void messageChanged(const QString &message);
    // Stop and start the running stream once: the camera went quiet.
    void streamRestartRequested();
    // Start the failed capture once more.
    void captureRetryRequested();

private:
    void poll();
    void setState(State state, const QString &message);

    std::function<uint64_t()> m_frameCounter;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
    QElapsedTimer m_sinceFrame;
    uint64_t m_lastCount = 0;
    State m_state = State::Idle;
    QString m_message;
    bool m_restartedForStall = false;
    bool m_retried = false; // the retry after a failed start was spent; a frame gives it back
};

} // namespace lumavue
