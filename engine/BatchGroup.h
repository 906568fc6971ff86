#pragma once

// The connections of one command, as the Engine keeps them: at a record boundary of any of
// them, every batch older than Database::kBatchTime is committed (an atomic scope's batch
// excepted: it ends with its scope). A file whose work is over, or that the job writes seldom,
// is thus never held locked for long while the command works on another file.

#include <chrono>
#include <vector>

namespace purgeval::data {

class Connection;

class BatchGroup
{
public:
    void add(Connection &connection);
    void remove(Connection &connection);
    void batchBegan(std::chrono::steady_clock::time_point start);
    // A record boundary of one of the connections.
    void boundary();

private:
    std::vector<Connection *> m_members;
    // When the oldest open batch began; the latest possible time when none is open.
    std::chrono::steady_clock::time_point m_oldest = std::chrono::steady_clock::time_point::max();
};

} // namespace purgeval::data
