/*
 * Holds what the running command is doing, for snapshot to copy out, and stops the command when a
 * cancel is pending. Each begin needs its end before the next begin; the texts are guarded by the
 * mutex.
 */
#include "engine/Monitor.h"

namespace purgeval::engine {

void Monitor::begin(const std::string &command)
{
    assert(!command.empty());
    std::lock_guard lock(m_mutex);
    assert(m_command.empty()); // the command before has ended
    m_command = command;
    m_place.clear();
    m_waitingFor.clear();
    m_done = 0;
    m_total = -1;
    m_placeShown = 0;
    // Clears every cancel bit outside kStop, so a stop already asked for still ends the new
    // command at its first setPlace.
    m_cancel.fetch_and(kStop);
}

void Monitor::end()
{
    std::lock_guard lock(m_mutex);
    assert(!m_command.empty());
    m_command.clear();
    m_place.clear();
    m_done = 0;
    m_total = -1;
    m_placeShown = 0;
}

std::uint64_t Monitor::setPlace(const std::string &place, std::int64_t total)
{
    assert(total >= -1);
    {
        std::lock_guard lock(m_mutex);
        m_place = place;
    }
    m_done.store(0, std::memory_order_relaxed);
    m_total.store(total, std::memory_order_relaxed);
    m_placeShown = ++m_placesSet;
    if (m_cancel.load(std::memory_order_relaxed) != 0)
        throw Cancelled();
    return m_placeShown;
}

void Monitor::waiting(const std::string &file)
{
    std::lock_guard lock(m_mutex);
    m_waitingFor = file;
    // Each call renews the wait: snapshot drops the file's name once the last call is 300 ms old.
    m_waitSeen = std::chrono::steady_clock::now();
}

Monitor::Snapshot Monitor::snapshot() const
{
    std::lock_guard lock(m_mutex);
    // The lock's owner is asked again at least every 100 ms while the wait lasts.
    bool waiting = !m_waitingFor.empty()
        && std::chrono::steady_clock::now() - m_waitSeen < std::chrono::milliseconds(300);
    return {
        m_command, m_place, m_done.load(), m_total.load(), waiting ? m_waitingFor : std::string()};
}

} // namespace purgeval::engine
