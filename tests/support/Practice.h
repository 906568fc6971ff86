#pragma once

// A practice made for one test: its own temporary folder holding a Wine-like prefix, the path
// database at C:\CheminOrvane.mdb pointing the data folder at C:\Base\Fichiers, and whichever
// practice files the test creates there from the catalogue. Removed when the test ends.

#include "app/CommandTable.h"
#include "catalogue/Catalogue.h"
#include "engine/Engine.h"
#include "engine/Value.h"
#include "support/RecordingUi.h"

#include <filesystem>
#include <string>
#include <vector>

namespace purgeval::test {

using Row = std::vector<Value>;

// Whether the tests can make symbolic links: mingw's std::filesystem makes none on Windows, so
// the cases of a linked backup set run on Linux only.
#ifdef _WIN32
constexpr bool kSymbolicLinks = false;
#else
constexpr bool kSymbolicLinks = true;
#endif

// SQL statements run one after the other, each with the values bound to its parameters ("?"),
// so that a fixture's number reaches the file exactly as the test wrote it.
struct Script
{
    struct Statement
    {
        std::string sql;
        std::vector<Value> values;
    };

    Script() = default;
    explicit Script(std::string sql, std::vector<Value> values = {})
        : statements {{std::move(sql), std::move(values)}}
    {
    }
    Script &operator+=(const Script &more)
    {
        statements.insert(statements.end(), more.statements.begin(), more.statements.end());
        return *this;
    }
    friend Script operator+(Script script, const Script &more) { return script += more; }
    bool empty() const { return statements.empty(); }
    void clear() { statements.clear(); }

    std::vector<Statement> statements;
};

// A folder of its own under the system's temporary folder, empty when made, removed with what
// it holds when destroyed.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class Practice
{
public:
    // Creates the prefix and the path database (unless withPathDatabase is false).
    explicit Practice(bool withPathDatabase = true);
    ~Practice();
    Practice(const Practice &) = delete;
    Practice &operator=(const Practice &) = delete;

    const std::filesystem::path &root() const { return m_root; }
    const std::filesystem::path &prefix() const { return m_prefix; }
    // The data folder on this machine: C:\Base\Fichiers in the prefix.
    std::filesystem::path dataFolder() const;
    // Drive C on this machine: <prefix>/dosdevices/c: (on Windows without the colon: there a
    // path ending in "c:" is the current folder of drive C).
    std::filesystem::path driveC() const;
    // Where a Windows path is on this machine (C:\... inside the prefix); parents created.
    std::filesystem::path hostPath(const std::string &windowsPath) const;

    // Creates a practice file of the data folder with every table the catalogue gives it;
    // "text or number" fields as INTEGER columns when numberColumns is set.
    std::filesystem::path createFile(std::string_view file, bool numberColumns = false);
    // Creates an empty SQLite file at the path and runs sql in it.
    static void createDatabase(const std::filesystem::path &path, const std::string &sql);

    // Runs SQL on a file of the data folder (or any path) with the sqlite3 C API directly.
    void exec(std::string_view file, const std::string &sql) const;
    static void execAt(const std::filesystem::path &path, const std::string &sql);
    void exec(std::string_view file, const Script &script) const;
    // The rows of a query, each value as the file stores it (text, integer, real or Null).
    std::vector<Row> query(std::string_view file, const std::string &sql) const;
    static std::vector<Row> queryAt(const std::filesystem::path &path, const std::string &sql);

    // Runs a command of the table by control name through the frame, as a click would.
    CommandResult run(std::string_view controlName);

private:
    std::filesystem::path m_root;
    std::filesystem::path m_prefix;

public:
    RecordingUi ui;
    data::Engine engine;
    JobContext job;
};

// The error of a failed command, without the lines after it that say what the command had
// written before it.
inline std::string errorLine(const CommandResult &result)
{
    return result.error.substr(0, result.error.find('\n'));
}

} // namespace purgeval::test
