/*
 * Maps Windows paths to host files and shares one Database per file through m_open until the
 * command ends, by commit or by rollback. Both endings clear the map, so a reference from
 * openDatabase() must not be used afterwards.
 */
#include "data/Engine.h"

#include "data/Error.h"
#include "data/WindowsPath.h"

namespace purgeval::data {

Engine::Engine(std::filesystem::path prefix) : m_prefix(std::move(prefix)) { }

std::filesystem::path Engine::resolve(const std::string &windowsPath) const
{
    return mapWindowsPath(windowsPath, m_prefix);
}

Database &Engine::openDatabase(const std::string &windowsPath)
{
    std::filesystem::path file = resolve(windowsPath);
    std::error_code ec;
    // Different spellings of one file, such as a path with "..", get the same key, even when the
    // file does not exist.
    std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
    if (ec)
        key = file;
    if (auto found = m_open.find(key); found != m_open.end())
        return *found->second;
    auto database = std::make_unique<Database>(windowsPath, file);
    database->setMonitor(m_monitor.get());
    return *m_open.emplace(key, std::move(database)).first->second;
}

void Engine::endCommand()
{
    // A throw inside the loop would leave the later databases uncommitted and the map full.
    std::optional<Error> first;
    for (auto &[file, database] : m_open) {
        try {
            database->commit();
        } catch (const Error &error) {
            if (!first)
                first = error;
        }
    }
    m_open.clear();
    if (first)
        throw *first;
}

void Engine::abandonCommand()
{
    for (auto &[file, database] : m_open)
        database->rollback();
    m_open.clear();
}

} // namespace purgeval::data
