#pragma once

// What a running command is at, and the request to stop it. The job's thread reports at each
// record boundary (cheap: a few atomic stores, no lock, no call out), and may be told to stop
// there; the window or the batch runner reads the figures from another thread when it repaints.
//
// A stop is thrown as Cancelled at the next record boundary: the record in progress is not
// begun, every record before it is kept, exactly as when an error stops a command.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

namespace purgeval {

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
    };

    // The job's thread.
    void begin(const std::string &command);
    void end();
    void setPlace(const std::string &place, std::int64_t total = -1);
    // A record boundary: the records done so far; throws Cancelled when a stop is asked.
    void boundary(std::int64_t done)
    {
        m_done.store(done, std::memory_order_relaxed);
        if (m_cancel.load(std::memory_order_relaxed))
            throw Cancelled();
    }

    // Throws Cancelled when a stop is asked, leaving the count as it is.
    void checkCancel() const
    {
        if (m_cancel.load(std::memory_order_relaxed))
            throw Cancelled();
    }

    // Any thread.
    void requestCancel() { m_cancel.store(true); }
    bool cancelRequested() const { return m_cancel.load(); }
    Snapshot snapshot() const;

private:
    mutable std::mutex m_mutex; // guards the texts
    std::string m_command;
    std::string m_place;
    std::atomic<std::int64_t> m_done {0};
    std::atomic<std::int64_t> m_total {-1};
    std::atomic<bool> m_cancel {false};
};

} // namespace purgeval
