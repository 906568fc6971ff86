#pragma once

// Where purgeval-batch --report writes its JSON, checked before anything runs: a report never
// takes the place of anything but a report. A regular file is written beside its place and
// renamed into it, so that it is always this run's, whole; the place must be free, an empty
// file, or a report of the program's own (recognised by its content: a JSON object whose first
// member is "program", "purgeval..."), in a folder the run can write to. A device or a FIFO
// (/dev/stdout, /dev/null, a pipe a script reads) is written through, never replaced; a
// symbolic link to anything else, a folder or a block device is refused. Neither a file of the
// practice (the path database, a practice file, the DOS care-code file) nor anything in a folder
// of backups is ever a report's place, even free. On Windows "NUL", in any case, discards the
// report, as /dev/null does.

#include "engine/Engine.h"
#include "job/StartUp.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace purgeval::app {

struct ReportFile
{
    enum class Kind {
        Discard, // nothing written
        Stream, // a device or a FIFO, opened and written through
        File // a regular file, written beside it and renamed into it
    };
    Kind kind = Kind::File;
    std::filesystem::path path;
};

// The place that the text of --report names, or what is wrong with it (a usage error's text,
// naming the place).
std::variant<ReportFile, std::string> reportFileFor(std::string_view text);

// What is wrong with the place for the practice's sake: a file of the practice or the inside
// of a folder of backups. Before the start-up (folders null) only the fixed paths are known.
std::optional<std::string> reportPlaceProblem(
    const ReportFile &report, const engine::Engine &engine, const job::Folders *folders);

// Writes json to the place; false when it could not be written whole.
bool writeReport(const ReportFile &report, const std::string &json);

} // namespace purgeval::app
