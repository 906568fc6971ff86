#pragma once

// The one engine object of the program: it opens practice databases by their Windows path and
// keeps one connection per file for the command that runs. endCommand() commits what the
// command wrote and closes every connection; it runs after a failure as well, since records
// written before the failing one keep their changes.
//
// Each command begun with beginCommand() has its report in report(). Whoever runs the command
// may install, after beginCommand(), what runs before its first write to each file (the command
// frame's backup). In a dry run the engine opens, instead of each file, a copy of it taken the
// first time the run opens it: the real files are only read, and later commands see what earlier
// ones wrote to the copies.
//
// It may also install what runs for each file as the command ends, after its last commit or
// rollback (the frame takes back the copy of a file that the command did not change after
// all).

#include "engine/Database.h"
#include "engine/Monitor.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace purgeval::engine {

class BatchGroup;

// Removes the folders of copies that dry runs left in the temporary folder when their process
// ended without removing them (killed, a power cut): only folders named as a dry run names
// them, this user's, whose process no longer runs. Every start of a program runs it.
void removeAbandonedDryRuns();

class Engine
{
public:
    // The Wine-like prefix in which Windows paths are resolved.
    explicit Engine(std::filesystem::path prefix);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Starts the report of a command, and drops the hook of the one before.
    void beginCommand(std::string_view controlName);
    // Runs once per file the command writes, under the file's write lock, before its first
    // write; a failure stops the write. Kept until the next beginCommand().
    void setBeforeFirstWrite(std::function<void(Database &)> hook)
    {
        m_beforeFirstWrite = std::move(hook);
    }
    // Runs for each file of the command as the command ends (endCommand, abandonCommand), after
    // its last commit or rollback. Kept until the next beginCommand().
    void setAtEnd(std::function<void(const Database &)> hook) { m_atEnd = std::move(hook); }
    // From now on, open copies of the files instead of the files (in a temporary folder removed
    // with the engine, whose name holds the process id). A file left with a hot journal by a
    // writer that was killed is copied as it was last committed, as a reader sees it; the file
    // and its journal are only read.
    void startDryRun();
    bool dryRun() const { return !m_dryFolder.empty(); }

    RunReport &report() { return m_report; }
    // The report of the command begun last (a scratch report before any).
    CommandReport &commandReport()
    {
        return m_report.commands.empty() ? m_scratch : m_report.commands.back();
    }

    // The database at windowsPath; a second open of the same file within a command gives the
    // same connection.
    Database &openDatabase(const std::string &windowsPath);

    // Commits every batch now and keeps the connections: what the command wrote so far is in
    // the files. When a commit fails the other files are still committed, then the first
    // failure is thrown.
    void commitAll();
    // Commits every batch and closes every connection. When a commit fails the other files
    // are still committed and closed, then the first failure is thrown.
    void endCommand();
    // Abandons the uncommitted batches (a cancelled atomic scope has already rolled back) and
    // closes every connection.
    void abandonCommand();

    std::filesystem::path resolve(const std::string &windowsPath) const;

    // What the running command is at, and the request to stop it.
    Monitor &monitor() { return *m_monitor; }
    const std::filesystem::path &prefix() const { return m_prefix; }

private:
    void atEnd();

    std::filesystem::path m_prefix;
    std::unique_ptr<BatchGroup> m_batches; // of the connections in m_open
    std::map<std::filesystem::path, std::unique_ptr<Database>> m_open;
    std::unique_ptr<Monitor> m_monitor = std::make_unique<Monitor>();
    RunReport m_report;
    CommandReport m_scratch;
    std::function<void(Database &)> m_beforeFirstWrite; // the running command's
    std::function<void(const Database &)> m_atEnd; // the running command's
    std::filesystem::path m_dryFolder;
    std::map<std::filesystem::path, std::filesystem::path> m_dryCopies; // by real file
};

} // namespace purgeval::engine
