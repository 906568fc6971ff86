#pragma once

// Calls from the job's thread to the window's thread. Qt hands a queued call over with its own
// futex-based semaphore and mutex, which ThreadSanitizer does not see; the hand-over is marked
// for it here (nothing in other builds), so that it still checks everything else the two
// threads share.

#include <QMetaObject>
#include <QObject>

#include <utility>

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

namespace purgeval {

// What one thread wrote before handOver(token) is seen by another after takeOver(token).
inline void handOver([[maybe_unused]] QObject *token)
{
#ifdef PURGEVAL_MARK_HANDOVER
    __tsan_release(token);
#endif
}
inline void takeOver([[maybe_unused]] QObject *token)
{
#ifdef PURGEVAL_MARK_HANDOVER
    __tsan_acquire(token);
#endif
}

// Runs f on target's thread and waits for it to return; called from another thread.
template <typename F> void callAndWait(QObject *target, F &&f)
{
    handOver(target);
    QMetaObject::invokeMethod(
        target,
        [target, &f] {
            takeOver(target);
            f();
            handOver(target);
        },
        Qt::BlockingQueuedConnection);
    takeOver(target);
}

// Queues f to run on target's thread, without waiting.
template <typename F> void post(QObject *target, F f)
{
    handOver(target);
    QMetaObject::invokeMethod(
        target,
        [target, f = std::move(f)]() mutable {
            takeOver(target);
            f();
        },
        Qt::QueuedConnection);
}

} // namespace purgeval
