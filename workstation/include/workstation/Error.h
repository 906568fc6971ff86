#pragma once

// The one error type of Purgeval. It carries what failed (the engine's or reader's own text,
// in French) and where: file, table, field and record, each only when known. A workbook's
// sheet is its table and a cell its field; a line of a text file is its row. `what()` gives
// the full French form shown to the user:
//   <texte> - fichier <chemin>, table <T>, champ <F>, enregistrement <n>
// Context is added where it is known, usually by catching and rethrowing with more of it.

#include <stdexcept>
#include <string>

namespace purgeval::workstation {

class Error : public std::runtime_error
{
public:
    enum class Source { Database, Workbook, TextFile };

    explicit Error(std::string text, Source source = Source::Database);

    // Each setter keeps a value already set: the innermost context is the most precise.
    Error &inFile(const std::string &file);
    Error &inTable(const std::string &table);
    Error &inField(const std::string &field);
    Error &atRow(long long row);
    // Marks an error of the whole file rather than of one value or record: the file is locked,
    // read-only, damaged or full, so every later write to it would fail alike.
    Error &ofTheWholeFile()
    {
        m_wholeFile = true;
        return *this;
    }

    const std::string &text() const { return m_text; }
    const std::string &file() const { return m_file; }
    const std::string &table() const { return m_table; }
    const std::string &field() const { return m_field; }
    long long row() const { return m_row; }
    Source source() const { return m_source; }
    bool wholeFile() const { return m_wholeFile; }

    const char *what() const noexcept override { return m_full.c_str(); }

private:
    void compose();

    std::string m_text;
    Source m_source;
    std::string m_file;
    std::string m_table;
    std::string m_field;
    long long m_row = 0;
    bool m_wholeFile = false;
    std::string m_full;
};

// A command that refuses to work on its input and has changed nothing: its message is shown
// like a closing message, and a scripted run stops there with its own exit status.
class Refusal : public std::runtime_error
{
public:
    explicit Refusal(const std::string &message) : std::runtime_error(message) { }
};

} // namespace purgeval::workstation
