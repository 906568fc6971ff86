#include "BatchGroup.h"

#include "Connection.h"

#include <algorithm>
#include <cassert>

namespace purgeval::data {

void BatchGroup::add(Connection &connection)
{
    assert(std::find(m_members.begin(), m_members.end(), &connection) == m_members.end());
    m_members.push_back(&connection);
    connection.setBatchGroup(this);
    if (connection.inBatch() && !connection.inAtomic())
        batchBegan(connection.batchStart());
}

void BatchGroup::remove(Connection &connection)
{
    std::erase(m_members, &connection);
    connection.setBatchGroup(nullptr);
}

void BatchGroup::batchBegan(std::chrono::steady_clock::time_point start)
{
    m_oldest = std::min(m_oldest, start);
}

void BatchGroup::boundary()
{
    auto now = std::chrono::steady_clock::now();
    if (now - m_oldest < Database::kBatchTime)
        return;
    // A commit that fails throws, naming its file; the batches not looked at yet are then
    // committed at the next boundary, or when the command ends.
    m_oldest = std::chrono::steady_clock::time_point::max();
    for (Connection *connection : m_members) {
        if (connection->batchDue(now)) {
            try {
                connection->commit();
            } catch (...) {
                m_oldest = now - Database::kBatchTime;
                throw;
            }
        }
        if (connection->inBatch() && !connection->inAtomic())
            m_oldest = std::min(m_oldest, connection->batchStart());
    }
}

} // namespace purgeval::data
