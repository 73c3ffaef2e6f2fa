/*
 * Runs each timer id on its own thread, which waits on a shared condition variable for the
 * interval and then queues a call onto this object's thread. That call checks the slot again under
 * the mutex before emitting timeout. Stopping bumps the slot's generation, so a waiting thread
 * ends and any queued calls from an earlier start are dropped.
 */
#include "ThreadTimers.h"

#include <QMetaObject>
#include <QPointer>
#include <chrono>

namespace wmx {

ThreadTimers::~ThreadTimers()
{
    // Every thread is stopped and joined before the slot map is destroyed.
    std::unique_lock<std::mutex> lk(m_);
    for (auto& [id, s] : slots_)
        stopLocked(*s, lk);
}

void ThreadTimers::setInterval(int id, int ms)
{
    std::lock_guard<std::mutex> lk(m_);
    auto& s = slots_[id];
    if (!s)
        s = std::make_unique<Slot>();
    // The thread reads intervalMs before each wait, so a new interval applies from the next
    // period.
    s->intervalMs = ms;
}

bool ThreadTimers::isRunning(int id) const
{
    std::lock_guard<std::mutex> lk(m_);
    auto it = slots_.find(id);
    return it != slots_.end() && it->second->running;
}

void ThreadTimers::stopLocked(Slot& s, std::unique_lock<std::mutex>& lk)
{
    s.running = false;
    ++s.generation;
    cv_.notify_all();
    if (s.thread.joinable()) {
        std::thread t = std::move(s.thread);
        // The mutex is released while joining because the thread needs it to wake and exit.
        lk.unlock();
        t.join();
        lk.lock();
    }
}

void ThreadTimers::stop(int id)
{
    std::unique_lock<std::mutex> lk(m_);
    auto it = slots_.find(id);
    if (it != slots_.end())
        stopLocked(*it->second, lk);
}

void ThreadTimers::start(int id)
{
    std::unique_lock<std::mutex> lk(m_);
    auto& sp = slots_[id];
    if (!sp)
        sp = std::make_unique<Slot>();
    Slot& s = *sp;
    if (s.running)
        return;
    // Any thread still attached is joined first, since assigning to a joinable std::thread
    // terminates the program.
    stopLocked(s, lk);
    s.running = true;
    const unsigned gen = s.generation;
    // Capturing the slot by reference works because the unique_ptr keeps its address fixed as the
    // map grows.
    s.thread = std::thread([this, &s, gen, id] {
        std::unique_lock<std::mutex> l(m_);
        while (s.running && s.generation == gen) {
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.intervalMs);
            // True means the slot was stopped or restarted; false means the interval ran out and a
            // timeout is due.
            if (cv_.wait_until(l, due, [&] { return !s.running || s.generation != gen; }))
                break;
            QMetaObject::invokeMethod(
                this,
                [this, id, gen] {
                    {
                        std::lock_guard<std::mutex> g(m_);
                        auto it = slots_.find(id);
                        // A call queued before a stop or restart finds a changed generation and is
                        // dropped.
                        if (it == slots_.end() || !it->second->running || it->second->generation != gen)
                            return;
                    }
                    emit timeout(id);
                },
                Qt::QueuedConnection);
        }
    });
}

}  // namespace wmx
