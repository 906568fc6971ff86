#pragma once

// A practice's folders made for one test, with an engine over them: its own temporary folder
// holding a Wine-like prefix and the data folder C:\Base\Fichiers, where the test creates its
// files with SQL. Removed when the test ends. No path database and no job: what the engine's
// own tests need (support/Practice.h adds the rest).

#include "engine/Database.h"
#include "engine/Engine.h"
#include "engine/Value.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::test {

using Row = std::vector<engine::Value>;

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
        std::vector<engine::Value> values;
    };

    Script() = default;
    explicit Script(std::string sql, std::vector<engine::Value> values = {})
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

class EnginePractice
{
public:
    // Creates the prefix and the data folder.
    EnginePractice();
    ~EnginePractice();
    EnginePractice(const EnginePractice &) = delete;
    EnginePractice &operator=(const EnginePractice &) = delete;

    const std::filesystem::path &root() const { return m_root; }
    const std::filesystem::path &prefix() const { return m_prefix; }
    // The data folder on this machine: C:\Base\Fichiers in the prefix.
    std::filesystem::path dataFolder() const;
    // Drive C on this machine: <prefix>/dosdevices/c: (on Windows without the colon: there a
    // path ending in "c:" is the current folder of drive C).
    std::filesystem::path driveC() const;
    // Where a Windows path is on this machine (C:\... inside the prefix); parents created.
    std::filesystem::path hostPath(const std::string &windowsPath) const;

    // A file of the data folder opened by the engine, as a job opens it.
    engine::Database &open(std::string_view file);

    // Creates an empty SQLite file at the path and runs sql in it.
    static void createDatabase(const std::filesystem::path &path, const std::string &sql);

    // Runs SQL on a file of the data folder (or any path) with the sqlite3 C API directly.
    void exec(std::string_view file, const std::string &sql) const;
    static void execAt(const std::filesystem::path &path, const std::string &sql);
    void exec(std::string_view file, const Script &script) const;
    // The rows of a query, each value as the file stores it (text, integer, real or Null).
    std::vector<Row> query(std::string_view file, const std::string &sql) const;
    static std::vector<Row> queryAt(const std::filesystem::path &path, const std::string &sql);

private:
    std::filesystem::path m_root;
    std::filesystem::path m_prefix;

public:
    engine::Engine engine;
};

} // namespace purgeval::test
