#pragma once

// The connections of one command, as the Engine keeps them: at a record boundary of any of
// them, every batch older than kBatchTime is committed (an atomic scope's batch excepted: it
// ends with its scope). A file whose work is over, or that the job writes seldom, is thus
// never held locked for long while the command works on another file.
//
// A member tells the group when it begins a batch and when it crosses a record boundary; the
// group sees of it only what Member gives (a Connection is one).
//
// Invariants: each member is in the group once, and names the group as its own. No batch open
// outside an atomic scope, in any member, began before the oldest time the group keeps, unless
// that time is kBatchTime old already (a commit that failed leaves the batches after it to the
// next boundary, which is due); the time kept may be earlier than every such batch, and a
// boundary then looks at them all for nothing.

#include <chrono>
#include <vector>

namespace purgeval::engine {

class BatchGroup
{
public:
    class Member
    {
    public:
        virtual bool inBatch() const = 0;
        virtual bool inAtomic() const = 0;
        virtual std::chrono::steady_clock::time_point batchStart() const = 0;
        // Whether a batch is open and older than kBatchTime at now, outside an atomic scope.
        virtual bool batchDue(std::chrono::steady_clock::time_point now) const = 0;
        virtual void commit() = 0;
        virtual void setBatchGroup(BatchGroup *group) = 0;
        virtual const BatchGroup *batchGroup() const = 0;

    protected:
        ~Member() = default;
    };

    void add(Member &member);
    void remove(Member &member);
    void batchBegan(std::chrono::steady_clock::time_point start);
    // A record boundary of one of the members.
    void boundary();

private:
    void checkInvariants() const;

    std::vector<Member *> m_members;
    // When the oldest open batch began; the latest possible time when none is open.
    std::chrono::steady_clock::time_point m_oldest = std::chrono::steady_clock::time_point::max();
};

} // namespace purgeval::engine
