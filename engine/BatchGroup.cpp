#include "BatchGroup.h"

#include "engine/LockTimes.h"

#include <algorithm>
#include <cassert>

namespace purgeval::engine {

void BatchGroup::add(Member &member)
{
    assert(std::find(m_members.begin(), m_members.end(), &member) == m_members.end());
    m_members.push_back(&member);
    member.setBatchGroup(this);
    if (member.inBatch() && !member.inAtomic())
        batchBegan(member.batchStart());
    checkInvariants();
}

void BatchGroup::remove(Member &member)
{
    std::erase(m_members, &member);
    member.setBatchGroup(nullptr);
    checkInvariants();
}

void BatchGroup::batchBegan(std::chrono::steady_clock::time_point start)
{
    m_oldest = std::min(m_oldest, start);
}

void BatchGroup::boundary()
{
    checkInvariants();
    auto now = std::chrono::steady_clock::now();
    if (now - m_oldest < kBatchTime)
        return;
    // A commit that fails throws, naming its file; the batches not looked at yet are then
    // committed at the next boundary, or when the command ends.
    m_oldest = std::chrono::steady_clock::time_point::max();
    for (Member *member : m_members) {
        if (member->batchDue(now)) {
            try {
                member->commit();
            } catch (...) {
                m_oldest = now - kBatchTime;
                throw;
            }
        }
        if (member->inBatch() && !member->inAtomic())
            m_oldest = std::min(m_oldest, member->batchStart());
    }
    checkInvariants();
}

void BatchGroup::checkInvariants() const
{
#ifndef NDEBUG
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        assert(std::find(it + 1, m_members.end(), *it) == m_members.end());
        assert((*it)->batchGroup() == this);
        // After a commit that failed, the time kept is that of a boundary due already.
        assert(!(*it)->inBatch() || (*it)->inAtomic() || (*it)->batchStart() >= m_oldest
            || std::chrono::steady_clock::now() - m_oldest >= kBatchTime);
    }
#endif
}

} // namespace purgeval::engine
