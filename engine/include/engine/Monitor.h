#pragma once

// What a running command is at, and the request to stop it. The job's thread reports at each
// record boundary (cheap: a few atomic stores, no lock, no call out), and may be told to stop
// there; the window or the batch runner reads the figures from another thread when it repaints.
//
// A stop is thrown as Cancelled at the next record boundary: the record in progress is not
// begun, every record before it is kept, exactly as when an error stops a command.
//
// Invariants: commands do not nest: begin and end alternate, each begin naming a command; the
// figures of a command start at 0 of an unknown total, the records done are never negative and
// a total is -1 or a count. A cancel asked stays asked until the next command begins, a stop
// until the program ends. The figures shown are those of the place set last: each setPlace gives
// that place a number of its own, and a record set that finds another place shown at its
// boundary (a walk gone back to it after another set's) shows its own place and total again.

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

namespace purgeval::engine {

class Cancelled : public std::runtime_error
{
public:
    Cancelled() : std::runtime_error("Opération annulée") { }
};

class Monitor
{
public:
    struct Snapshot
    {
        std::string command; // the control name of the command at work, "" when idle
        std::string place; // the table or the source file at work
        std::int64_t done = 0;
        std::int64_t total = -1; // -1 when unknown
        std::string waitingFor; // the file whose lock the job waits for, "" when it does not
    };

    // The job's thread.
    void begin(const std::string &command);
    void end();
    // Shows place and its total from now on; returns the number of this showing, which
    // showsPlace gives true for until the next place is set or the command ends.
    std::uint64_t setPlace(const std::string &place, std::int64_t total = -1);
    bool showsPlace(std::uint64_t shown) const { return shown != 0 && shown == m_placeShown; }
    // A record boundary: the records done so far (the total once the last is done, as a
    // record set's move past its last record reports); throws Cancelled when a stop is asked.
    void boundary(std::int64_t done)
    {
        assert(done >= 0);
        m_done.store(done, std::memory_order_relaxed);
        if (m_cancel.load(std::memory_order_relaxed) != 0)
            throw Cancelled();
    }

    // Throws Cancelled when a stop is asked, leaving the count as it is.
    void checkCancel() const
    {
        if (m_cancel.load(std::memory_order_relaxed) != 0)
            throw Cancelled();
    }

    // Called over and over while the job waits for a lock another program holds on file: the
    // wait shows until a short while after the last call.
    void waiting(const std::string &file);

    // Any thread. A cancel stops the command at work; the next command begins without it.
    void requestCancel() { m_cancel.fetch_or(kCancel); }
    // Any thread, and a signal handler (a lock-free atomic operation, nothing else): stops the
    // command at work and every later one (a signal asking the program to end).
    void requestStop() { m_cancel.fetch_or(kStop); }
    bool cancelRequested() const { return m_cancel.load() != 0; }
    bool stopRequested() const { return (m_cancel.load() & kStop) != 0; }
    Snapshot snapshot() const;

private:
    mutable std::mutex m_mutex; // guards the texts and the time of the last wait seen
    std::string m_command;
    std::string m_place;
    std::string m_waitingFor;
    std::chrono::steady_clock::time_point m_waitSeen;
    std::uint64_t m_placeShown = 0; // the job's thread's own: the number of the place shown
    std::uint64_t m_placesSet = 0; // and of the places set so far
    std::atomic<std::int64_t> m_done {0};
    std::atomic<std::int64_t> m_total {-1};
    static constexpr int kCancel = 1;
    static constexpr int kStop = 2;
    static_assert(std::atomic<int>::is_always_lock_free);
    std::atomic<int> m_cancel {0};
};

} // namespace purgeval::engine
