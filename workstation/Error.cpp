/*
 * Builds an error message whose location can be completed step by step: each setter adds a file,
 * table, field or row and returns the same object for chaining. The first value given for a part
 * stays, so the code nearest the failure wins over its callers. Every change rebuilds the full
 * text, worded according to the source.
 */
#include "workstation/Error.h"

namespace purgeval::workstation {

// The base is initialised before the members, so it has copied text by the time m_text moves it
// away.
Error::Error(std::string text, Source source)
    : std::runtime_error(text), m_text(std::move(text)), m_source(source)
{
    compose();
}

Error &Error::inFile(const std::string &file)
{
    if (m_file.empty())
        m_file = file;
    compose();
    return *this;
}

Error &Error::inTable(const std::string &table)
{
    if (m_table.empty())
        m_table = table;
    compose();
    return *this;
}

Error &Error::inField(const std::string &field)
{
    if (m_field.empty())
        m_field = field;
    compose();
    return *this;
}

Error &Error::atRow(long long row)
{
    // Row 0 stands for no row yet.
    if (m_row == 0)
        m_row = row;
    compose();
    return *this;
}

void Error::compose()
{
    std::string where;
    auto add = [&where](const std::string &part) {
        where += where.empty() ? "" : ", ";
        where += part;
    };
    if (!m_file.empty())
        add("fichier " + m_file);
    switch (m_source) {
    case Source::Database:
        if (!m_table.empty())
            add("table " + m_table);
        if (!m_field.empty())
            add("champ " + m_field);
        if (m_row > 0)
            add("enregistrement " + std::to_string(m_row));
        break;
    case Source::Workbook:
        if (!m_table.empty())
            add("feuille " + m_table);
        // Field B with row 12 gives "cellule B12".
        if (!m_field.empty())
            add("cellule " + m_field + (m_row > 0 ? std::to_string(m_row) : std::string()));
        else if (m_row > 0)
            add("ligne " + std::to_string(m_row));
        break;
    case Source::TextFile:
        if (m_row > 0)
            add("ligne " + std::to_string(m_row));
        break;
    }
    m_full = where.empty() ? m_text : m_text + " - " + where;
}

} // namespace purgeval::workstation
