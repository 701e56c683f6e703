/*
 * Runs posted jobs one at a time on a single worker thread. Callers and the worker share the job
 * deque and two flags under one mutex. m_wake rouses the worker for a new job or shutdown, and
 * m_idle tells waiting callers that the deque is empty and no job runs.
 */
#include "core/SerialQueue.h"

#include <pthread.h>

namespace lumavue {

// m_thread is declared last, so the mutex, conditions and flags exist before run() starts using
// them.
SerialQueue::SerialQueue(std::string name) : m_name(std::move(name)), m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::drain()
{
    // Must not be called from a job: m_busy stays true while that job runs, so the wait would
    // never end.
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

size_t SerialQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

void SerialQueue::run()
{
    // Thread names are at most 15 characters on Linux.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            if (m_quit)
                return;
            continue;
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        // Destroys the job's captures without the lock, so their destructors may call post(), and
        // before m_busy clears, so drain() waits for them too.
        job = nullptr;
        lock.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

} // namespace lumavue
