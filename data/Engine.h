#pragma once

// The one engine object of the program: it opens practice databases by their Windows path and
// keeps one connection per file for the command that runs. endCommand() commits what the
// command wrote and closes every connection; it runs after a failure as well, since records
// written before the failing one keep their changes.

#include "data/Database.h"
#include "data/Monitor.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace purgeval::data {

class Engine
{
public:
    // The Wine-like prefix in which Windows paths are resolved.
    explicit Engine(std::filesystem::path prefix);

    // The database at windowsPath; a second open of the same file within a command gives the
    // same connection.
    Database &openDatabase(const std::string &windowsPath);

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
    std::filesystem::path m_prefix;
    std::map<std::filesystem::path, std::unique_ptr<Database>> m_open;
    std::unique_ptr<Monitor> m_monitor = std::make_unique<Monitor>();
};

} // namespace purgeval::data
