#pragma once
// Independent timers whose waiting happens on threads of their own; each expiry is delivered on
// the thread that owns this object (the user-interface thread) as timeout(id).
#include <QObject>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace wmx {

class ThreadTimers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ThreadTimers() override;

    void setInterval(int id, int ms);
    void start(int id);
    void stop(int id);
    bool isRunning(int id) const;

signals:
    void timeout(int id);

private:
    struct Slot {
        int intervalMs = 1000;
        bool running = false;
        unsigned generation = 0;
        std::thread thread;
    };
    void stopLocked(Slot& s, std::unique_lock<std::mutex>& lk);

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::map<int, std::unique_ptr<Slot>> slots_;
};

}  // namespace wmx
