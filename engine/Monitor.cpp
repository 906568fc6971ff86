/*
 * Keeps the running command's name, place and progress for snapshot to copy out, with the mutex
 * guarding the strings; setPlace also ends a cancelled command by throwing.
 */
#include "engine/Monitor.h"

namespace purgeval {

void Monitor::begin(const std::string &command)
{
    std::lock_guard lock(m_mutex);
    m_command = command;
    m_place.clear();
    m_done = 0;
    m_total = -1;
    // end() leaves the flag as it is, so a stop meant for the previous command is dropped here.
    m_cancel = false;
}

void Monitor::end()
{
    std::lock_guard lock(m_mutex);
    m_command.clear();
    m_place.clear();
    m_done = 0;
    m_total = -1;
}

void Monitor::setPlace(const std::string &place, std::int64_t total)
{
    {
        std::lock_guard lock(m_mutex);
        m_place = place;
    }
    m_done.store(0, std::memory_order_relaxed);
    m_total.store(total, std::memory_order_relaxed);
    if (m_cancel.load(std::memory_order_relaxed))
        throw Cancelled();
}

Monitor::Snapshot Monitor::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return {m_command, m_place, m_done.load(), m_total.load()};
}

} // namespace purgeval
