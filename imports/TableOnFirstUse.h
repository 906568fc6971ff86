#pragma once

// A table of a practice file, opened when a row first needs it: a file that no row writes to is
// never opened, and one that cannot be opened stops the import at the row that needs it, after
// the rows before it are stored, as when the file is opened for each row.

#include "engine/RecordSet.h"
#include "job/JobContext.h"

#include <optional>
#include <string>
#include <string_view>

namespace purgeval::imports {

class TableOnFirstUse
{
public:
    TableOnFirstUse(job::JobContext &job, std::string_view file, std::string_view table)
        : m_job(job), m_file(file), m_table(table)
    {
    }

    engine::Database &database() { return m_job.open(m_file); }
    engine::RecordSet &operator*()
    {
        if (!m_records)
            m_records.emplace(database().openRecordset(m_table));
        return *m_records;
    }
    engine::RecordSet *operator->() { return &**this; }

private:
    job::JobContext &m_job;
    std::string m_file;
    std::string m_table;
    std::optional<engine::RecordSet> m_records;
};

} // namespace purgeval::imports
