/*
 * Registers a SQLite auto-extension around one open call and passes the new connection out through
 * a global, so calls must not overlap.
 */
#include "support/EngineConnection.h"

#include <gtest/gtest.h>

#include <utility>

namespace purgeval::test {

namespace {

sqlite3 *g_opened = nullptr;

// Loaded into every connection opened while it is registered.
int catchConnection(sqlite3 *connection, const char **, const sqlite3_api_routines *)
{
    g_opened = connection;
    return SQLITE_OK;
}

} // namespace

sqlite3 *connectionOpenedBy(std::string_view file, const std::function<void()> &open)
{
    // Cleared first, so a null afterwards means that open made no new connection.
    g_opened = nullptr;
    auto entry = reinterpret_cast<void (*)()>(catchConnection);
    EXPECT_EQ(sqlite3_auto_extension(entry), SQLITE_OK);
    try {
        open();
    } catch (...) {
        // The registration is process-wide: left behind, it would catch unrelated later opens.
        sqlite3_cancel_auto_extension(entry);
        throw;
    }
    sqlite3_cancel_auto_extension(entry);
    EXPECT_NE(g_opened, nullptr) << file << " was open already";
    return std::exchange(g_opened, nullptr);
}

} // namespace purgeval::test
