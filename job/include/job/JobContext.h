#pragma once

// What a job is handed: the screen (through Ui), the practice databases (through the engine,
// at data folder & "\" & file name), and the two tools a job's own rules may ask for: a
// guarded step, whose failure is counted instead of stopping the job, and an atomic scope, in
// which every write to one file is a single change.
//
// A job holds no try, no transaction and no batching of its own; an Error it lets through
// stops the command, and the command frame commits what was written before it.
//
// Invariants: the screen and the engine it refers to outlive the context; the failures counted
// are those of guarded steps, over every command it has run, and never fall; a message of
// partDone comes after a commit that ran to its end, never before; an atomic scope ends exactly
// once, kept or not, however its body ends (the connection checks that scopes pair). The
// monitor's progress and stop are checked by the monitor itself (engine/Monitor.h).

#include "engine/Engine.h"
#include "job/StartUp.h"
#include "job/Ui.h"
#include "workstation/Error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace purgeval::job {

class JobContext
{
public:
    JobContext(Ui &ui, engine::Engine &engine, Folders folders)
        : m_ui(ui), m_engine(engine), m_folders(std::move(folders))
    {
    }

    Ui &ui() { return m_ui; }
    engine::Engine &engine() { return m_engine; }
    const Folders &folders() const { return m_folders; }
    // Progress of the command, and where a stop asked by the user is thrown (Cancelled).
    engine::Monitor &monitor() { return m_engine.monitor(); }
    // What the command did: the record sets count their tables; an import tells here the
    // source it reads and its rows read and skipped:
    // job.report().source(path).rowRead() / .rowSkipped(row, why).
    engine::CommandReport &report() { return m_engine.commandReport(); }

    // A message saying that a part of the job is done. What the job wrote so far is committed
    // first: the message never comes before the part is in the files (a commit that fails
    // stops the command instead), and no file stays locked while the message is read.
    void partDone(const std::string &message)
    {
        m_engine.commitAll();
        m_ui.showMessage(message);
    }

    // data folder & "\" & file, e.g. open(catalogue::kActes).
    engine::Database &open(std::string_view file)
    {
        return m_engine.openDatabase(m_folders.cheminFichiers + "\\" + std::string(file));
    }
    // A database at a fixed Windows path of its own.
    engine::Database &openAt(std::string_view windowsPath)
    {
        return m_engine.openDatabase(std::string(windowsPath));
    }
    // Where a fixed Windows path of a source file is on this machine.
    std::filesystem::path resolve(std::string_view windowsPath) const
    {
        return m_engine.resolve(std::string(windowsPath));
    }

    // Runs step; an Error it throws is counted and the job goes on. Returns whether it ran to
    // its end. An error of the whole file (locked by another program, read-only, damaged) is
    // not counted but stops the command: every later step would fail alike, each after the
    // wait for a lock.
    template <typename Step> bool guarded(Step &&step)
    {
        try {
            step();
            return true;
        } catch (const workstation::Error &error) {
            if (error.wholeFile())
                throw;
            ++m_failures;
            return false;
        }
    }
    int failures() const { return m_failures; }

    // Runs step and gives its result; an Error it throws stops the command as a Refusal whose
    // message is message, then the error's own text on a line of its own. For a command that
    // must change nothing when one of its files cannot be opened.
    template <typename Step> decltype(auto) refusing(const std::string &message, Step &&step)
    {
        try {
            return step();
        } catch (const workstation::Error &error) {
            throw workstation::Refusal(message + "\n" + error.what());
        }
    }

    // Runs body with every write to database as one change: all of it is kept, or, when body
    // throws, none of it.
    template <typename Body> void atomic(engine::Database &database, Body &&body)
    {
        database.beginAtomic();
        try {
            body();
        } catch (...) {
            database.endAtomic(false);
            throw;
        }
        database.endAtomic(true);
    }

private:
    Ui &m_ui;
    engine::Engine &m_engine;
    Folders m_folders;
    int m_failures = 0;
};

} // namespace purgeval::job
