/*
 * Runs each recording as a chain of jobs on one serial queue: open the file, write frames, finish.
 * The public calls only post those jobs, and the queue's order is what puts frames between opening
 * and finishing. Each job carries its own session, so a frame already posted still goes to the
 * movie it was meant for after a new start. The atomic status decides whether frames are accepted,
 * and the mutex guards which session is current.
 */
#include "preview/movie/MovieRecorder.h"

#include "core/Log.h"
#include "preview/movie/MovieWriter.h"

#include <algorithm>
#include <filesystem>

namespace lumavue {

// One recording from start to finish. Jobs share ownership, so it outlives its replacement in
// m_session; writer stays null until the opening job has succeeded.
struct MovieRecorder::Session {
    std::string path;
    MovieFormat format;
    Callbacks callbacks;
    std::unique_ptr<MovieWriter> writer;
    bool stopped = false;
    bool writeFailed = false;
    std::string writeError;
};

// At least one place is needed: with a limit of 0 every frame would be dropped.
MovieRecorder::MovieRecorder(size_t maxQueuedFrames) : m_maxQueuedFrames(std::max<size_t>(1, maxQueuedFrames)) {}

MovieRecorder::~MovieRecorder()
{
    // Jobs capture this, so the posted finish must have run before the members are destroyed.
    stopRecord();
    m_queue.drain();
}

void MovieRecorder::setStatus(Session &session, int64_t status)
{
    // Stored before the callback runs, so a callback that asks for recordingStatus already sees
    // the new value.
    m_status.store(status, std::memory_order_release);
    if (session.callbacks.statusDidChange)
        session.callbacks.statusDidChange(status);
}

void MovieRecorder::startRecord(const std::string &path, int width, int height, Callbacks callbacks)
{
    auto session = std::make_shared<Session>();
    session->path = path;
    // 4:2:0 needs even sizes; an odd picture loses its last row or column in the movie.
    session->format = movieFormatFor(width & ~1, height & ~1);
    session->callbacks = std::move(callbacks);
    {
        std::lock_guard lock(m_mutex);
        // A recording still running is finished first, in queue order.
        if (m_session && !m_session->stopped)
            m_queue.post([this, old = m_session] { finishSession(old); });
        m_session = session;
    }
    // Queued behind the old session's finish, which matters when both use the same path: an old
    // movie that ended empty deletes its file before the new one is created.
    m_queue.post([this, session] {
        // Reset here and not in the caller, so the old session's closing log line still has its
        // own drop count.
        m_framesWritten = 0;
        m_framesDropped = 0;
        std::error_code ignored;
        std::filesystem::remove(session->path, ignored);
        std::string error;
        session->writer = MovieWriter::create(session->path, session->format, &error);
        if (!session->writer) {
            qCWarning(lcPreview, "Could not start the movie %s: %s", session->path.c_str(), error.c_str());
            session->stopped = true;
            setStatus(*session, 1);
            if (session->callbacks.didFinish)
                session->callbacks.didFinish(Outcome::Failed, error);
            return;
        }
        qCInfo(lcPreview, "Recording %s: %dx%d at %lld bit/s", session->path.c_str(), session->format.width,
               session->format.height, static_cast<long long>(session->format.bitRate));
        // Set only once the file is open; it is what lets appendMovieFrame through.
        setStatus(*session, 4);
    });
}

void MovieRecorder::appendMovieFrame(const VideoFramePtr &frame)
{
    if (!frame || !isTakingFrames())
        return;
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session)
        return;
    // Never block the caller: a full hand-over means the encoder is behind.
    if (m_queuedFrames.fetch_add(1) >= m_maxQueuedFrames) {
        // fetch_add returns the count before this frame: with a limit of 4 and four frames waiting
        // it returns 4, so the fifth gives its place back.
        m_queuedFrames.fetch_sub(1);
        m_framesDropped.fetch_add(1);
        qCWarning(lcPreview, "Dropping buffer");
        return;
    }
    m_queue.post([this, session, frame] {
        // The place is freed before encoding, so the limit counts waiting frames and not the one
        // being written.
        m_queuedFrames.fetch_sub(1);
        writeFrame(session, frame);
    });
}

void MovieRecorder::writeFrame(const std::shared_ptr<Session> &session, const VideoFramePtr &frame)
{
    // Status stays 5 until the finishing job runs, so frames can still be queued behind it; they
    // end here, uncounted.
    if (session->stopped || !session->writer || session->writeFailed)
        return;
    std::string error;
    // Asked before appending, because a successful append raises the count.
    const bool first = session->writer->framesAppended() == 0;
    if (!session->writer->appendFrame(*frame, frame->presentationTime, &error)) {
        // Keep the recording going as far as the file allows; finishing reports the failure.
        qCWarning(lcPreview, "%s", error.c_str());
        if (session->writer->broken()) {
            session->writeFailed = true;
            session->writeError = error;
        }
        return;
    }
    m_framesWritten.fetch_add(1);
    if (first)
        setStatus(*session, 5);
}

void MovieRecorder::stopRecord()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session)
        return;
    m_queue.post([this, session] { finishSession(session); });
}

void MovieRecorder::finishSession(const std::shared_ptr<Session> &session)
{
    // A stop, a restart and the destructor can each post a finish for the same session; the first
    // one does the work. A failed start also ends here, as it left no writer.
    if (session->stopped)
        return;
    session->stopped = true;
    setStatus(*session, 2);

    std::string error;
    Outcome outcome = Outcome::Saved;
    // Read before the writer is released below.
    const int64_t frames = session->writer->framesAppended();
    bool ok = session->writer->finish(&error);
    session->writer.reset();
    // A writer that broke earlier may still finish without an error, so the stored failure decides
    // the outcome.
    if (ok && session->writeFailed) {
        ok = false;
        error = session->writeError;
    }
    // A folder removed while recording takes the file with it, though every write succeeded.
    std::error_code missing;
    if (ok && frames > 0 && !std::filesystem::is_regular_file(session->path, missing)) {
        ok = false;
        error = "the file is no longer in its folder";
    }
    // Tested ahead of ok: without frames the outcome is Empty, whatever finishing reported.
    if (frames == 0) {
        // Nothing was recorded: leave no empty movie behind.
        std::error_code ignored;
        std::filesystem::remove(session->path, ignored);
        outcome = Outcome::Empty;
        error.clear();
        qCInfo(lcPreview, "Recording stopped before the first frame; %s removed", session->path.c_str());
    } else if (!ok) {
        outcome = Outcome::Failed;
        qCWarning(lcPreview, "Could not finish the movie %s: %s", session->path.c_str(), error.c_str());
    } else {
        qCInfo(lcPreview, "Movie finished: %s, %lld frames, %llu dropped", session->path.c_str(),
               static_cast<long long>(frames), static_cast<unsigned long long>(m_framesDropped.load()));
        setStatus(*session, 3);
    }
    if (session->callbacks.didFinish)
        session->callbacks.didFinish(outcome, error);
}

} // namespace lumavue
