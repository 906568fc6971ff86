#pragma once

// A practice whose commands are the application's whole table (app/CommandTable.h), in tab
// order, for the tests of the application and of the whole program: support/CommandPractice.h
// with every button.

#include "app/CommandTable.h"
#include "support/CommandPractice.h"

namespace purgeval::test {

class Practice : public CommandPractice
{
public:
    explicit Practice(bool withPathDatabase = true)
        : CommandPractice(app::commandTable(), withPathDatabase)
    {
    }
};

} // namespace purgeval::test
