#pragma once

// Calls from a job's thread to the window's thread. A call travels as an event of our own: the
// call is moved into the event before the event is handed over, and the event is posted to a
// WindowCalls object living in the window's thread, whose event() runs it. Nothing the call
// holds is made or moved by Qt once the calling thread has let go of it.
//
// Qt queues a posted event under its own futex-based mutex, which ThreadSanitizer does not see:
// the hand-over of each event is marked for it here (nothing in other builds), so that it still
// checks everything else the two threads share. A caller that waits for its call waits on a
// mutex and condition variable of ours, which ThreadSanitizer sees.
//
// Invariants: a call runs at most once, on the receiver's thread; a caller waiting for it is
// released exactly once, once the call has run or has been dropped unrun and destroyed, and
// only then returns (what the call refers to on the caller's stack outlives it).

#include <QEvent>
#include <QObject>
#include <QThread>

#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace purgeval::app {

// Runs the calls posted to it, on the thread it lives in (the one that made it). It must outlive
// every call made to it that waits; calls still queued when it goes are dropped unrun.
class WindowCalls : public QObject
{
public:
    using QObject::QObject;

protected:
    bool event(QEvent *event) override;
};

namespace detail {

// What a waiting caller waits for: its call has run, or has been dropped unrun.
class CallDone
{
public:
    void signal();
    void wait();

private:
    std::mutex m_mutex; // guards m_done
    std::condition_variable m_changed;
    bool m_done = false;
};

// One call, owned by Qt's queue from the moment it is posted; its end (run, or dropped with its
// receiver) releases the caller waiting for it, if any. Final, so that only Qt's own QEvent
// changes its vtable pointer as it goes.
class CallEvent final : public QEvent
{
public:
    template <typename F>
    CallEvent(F f, CallDone *done)
        : QEvent(type()), m_call(std::make_unique<CallOf<F>>(std::move(f))), m_done(done)
    {
    }
    ~CallEvent() override;

    static QEvent::Type type();
    void run();

private:
    struct Call
    {
        virtual ~Call() = default;
        virtual void run() = 0;
    };
    template <typename F> struct CallOf final : Call
    {
        explicit CallOf(F called) : f(std::move(called)) { }
        void run() override { f(); }
        F f;
    };

    std::unique_ptr<Call> m_call;
    CallDone *m_done;
};

// Hands event over to calls's thread: whatever the calling thread wrote before is seen there.
void postCall(WindowCalls &calls, CallEvent *event);

} // namespace detail

// Runs f on calls's thread and waits for it to return (or to be dropped, calls having gone
// first); called from another thread, never from calls's own.
template <typename F> void callAndWait(WindowCalls &calls, F &&f)
{
    assert(QThread::currentThread() != calls.thread()); // it would wait for itself
    detail::CallDone done;
    auto call = [&f] { f(); };
    detail::postCall(calls, new detail::CallEvent(call, &done));
    done.wait();
}

// Queues f to run on calls's thread, without waiting.
template <typename F> void post(WindowCalls &calls, F f)
{
    detail::postCall(calls, new detail::CallEvent(std::move(f), nullptr));
}

} // namespace purgeval::app
