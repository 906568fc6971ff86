#include "app/WindowThread.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
#define PURGEVAL_MARK_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PURGEVAL_MARK_HANDOVER 1
#endif
#endif
#ifdef PURGEVAL_MARK_HANDOVER
#include <sanitizer/tsan_interface.h>
#endif

namespace purgeval::app {

namespace {

// What one thread wrote before handOver(event) is seen by another after takeOver(event).
void handOver([[maybe_unused]] QEvent *event)
{
#ifdef PURGEVAL_MARK_HANDOVER
    __tsan_release(event);
#endif
}

void takeOver([[maybe_unused]] QEvent *event)
{
#ifdef PURGEVAL_MARK_HANDOVER
    __tsan_acquire(event);
#endif
}

} // namespace

bool WindowCalls::event(QEvent *event)
{
    // Before the event's type is read: a call was made on the thread that posted it.
    takeOver(event);
    if (event->type() != detail::CallEvent::type())
        return QObject::event(event);
    assert(QThread::currentThread() == thread());
    static_cast<detail::CallEvent *>(event)->run();
    return true;
}

namespace detail {

void CallDone::signal()
{
    // Notified under the lock: the waiter, and this object on its stack, cannot be gone before.
    std::lock_guard lock(m_mutex);
    assert(!m_done); // one event per wait, released once
    m_done = true;
    m_changed.notify_one();
}

void CallDone::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
}

QEvent::Type CallEvent::type()
{
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}

CallEvent::~CallEvent()
{
    // Also reached unrun, on whichever thread drops the queue of a receiver that goes. The call
    // goes before its caller is released: it may refer to what the caller holds.
    takeOver(this);
    m_call.reset();
    if (m_done)
        m_done->signal();
}

void CallEvent::run()
{
    m_call->run();
}

void postCall(WindowCalls &calls, CallEvent *event)
{
    handOver(event);
    QCoreApplication::postEvent(&calls, event);
}

} // namespace detail

} // namespace purgeval::app
