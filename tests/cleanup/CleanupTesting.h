#pragma once

// The practice of the cleanup's tests: its commands are the cleanup's own.

#include "cleanup/Purgeval.h"
#include "support/CommandPractice.h"

namespace purgeval::test {

// A practice whose commands are the cleanup's (cleanup::kCommands), run by control name.
class Practice : public CommandPractice
{
public:
    explicit Practice(bool withPathDatabase = true)
        : CommandPractice(cleanup::kCommands, withPathDatabase)
    {
    }
};

} // namespace purgeval::test
