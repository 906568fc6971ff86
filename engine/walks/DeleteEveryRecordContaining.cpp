#include "engine/walks/DeleteEveryRecordContaining.h"

#include "ChunkedWrite.h"
#include "Connection.h"
#include "engine/RunReport.h"
#include "engine/SqlText.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

namespace purgeval::engine::walks {

namespace {

class DeleteContaining final : public WriteOfSet<SavepointWrite>
{
public:
    DeleteContaining(RecordSet &rows, std::size_t column, std::string text)
        : WriteOfSet(rows), m_column(column), m_text(std::move(text))
    {
        m_statements.addCounts = [](TableCounts &written, std::int64_t deleted) {
            written.deleted += deleted;
        };
    }

    // Capitals count; Null and numbers hold no text.
    void step() override
    {
        RecordSet &rows = m_rows;
        const Value &field = rows.fieldAt(m_column);
        if (field.isText() && field.text().find(m_text) != std::string::npos)
            rows.deleteRow();
        rows.moveNext();
    }

private:
    bool prepare() override;

    std::size_t m_column;
    std::string m_text;
};

} // namespace

// The deletion is one statement over a chunk of the set's records (a range of row ids when the
// keys ascend, else the JSON array of the keys):
//   DELETE FROM table WHERE chunk AND stop check AND the field holds the text
// whose stop check, called for every row of the chunk, counts them: the chunk holds exactly
// the set's records when they are as many (rows are only ever added past the largest row id,
// unless a program sets one itself); otherwise what it deleted is undone, within a savepoint
// of its own, and the chunk is tried again as the list of its keys (a selection that leaves
// rows out of the range), then left to the walk. A field holds the text as the walk finds it
// in the text it reads: a text or a blob, searched byte for byte, never a number.
//
// Until the set first deletes, a count of the chunk's rows and whether one holds the text comes
// first: nothing is written (no batch begun, no backup taken) where no record holds it, as in
// the walk.
bool DeleteContaining::prepare()
{
    const TableInfo &info = *m_rows.table();
    Connection &connection = m_rows.connection();
    SavepointWrite &bulk = m_statements;
    // The walk reads the text of a file in another encoding as UTF-8: its bytes are not those
    // stored.
    if (m_column >= info.columns.size() || !connection.utf8())
        return false;
    const std::string name = quoteIdentifier(info.columns[m_column].name);
    // Between texts, instr tries each character's first byte in turn: the same places as a
    // search byte for byte, but for a text that starts within a character (not UTF-8 then).
    const bool withinCharacter =
        !m_text.empty() && (static_cast<unsigned char>(m_text[0]) & 0xC0) == 0x80;
    const std::string haystack = withinCharacter ? "CAST(" + name + " AS BLOB)" : name;
    const std::string holds =
        "instr(" + haystack + ", ?4) > 0 AND typeof(" + name + ") IN ('text', 'blob')";
    if (!prepareSavepointWrite(bulk, m_rows, holds, "DELETE FROM " + quoteIdentifier(info.name)))
        return false;
    // The text searched, as a blob when it is searched as one. A text that cannot be bound
    // (longer than the connection takes) is left to the walk.
    for (Statement *statement :
        {&bulk.counts[0], &bulk.counts[1], &bulk.writes[0], &bulk.writes[1]}) {
        int rc = withinCharacter ? statement->bindBlob(4, m_text) : statement->bindText(4, m_text);
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

BulkWrite bulkDeleteContaining(RecordSet &rows, std::size_t column, std::string text)
{
    return BulkWrite(std::make_unique<DeleteContaining>(rows, column, std::move(text)));
}

void deleteEveryRecordContaining(RecordSet &rows, std::size_t column, std::string_view text)
{
    bulkDeleteContaining(rows, column, std::string(text)).writeAll();
}

} // namespace purgeval::engine::walks
