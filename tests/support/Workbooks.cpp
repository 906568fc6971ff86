/*
 * Describes workbooks as JSON and turns the descriptions into .xls files. XlsSheet keeps each cell
 * as ready JSON text, XlsBook::json() joins the sheets, and writeWorkbooks() passes a batch to
 * make_xls.py through a scratch file, then keeps each result in the store when one is set. On
 * Windows no script runs: the hash of the same JSON finds the workbook that a Linux run stored.
 * The JSON is thus both the script's input and the store key, so even a change of spacing in it
 * renames the stored workbooks.
 */
#include "support/Workbooks.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace purgeval::test {

namespace fs = std::filesystem;

namespace {

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    // Unsigned matters: as signed chars, the bytes of accented letters would be negative and fall
    // into the control-character branch.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string jsonNumber(double number)
{
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite(number))
        throw std::invalid_argument("a workbook cell holds a finite number");
    char buffer[40];
    // 17 significant digits are enough to read back the same double; 0.1 is written
    // 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", number);
    return buffer;
}

#ifndef _WIN32
// The source tree's under CTest; where the package installs it, beside the program that runs
// (<bin>/../share/purgeval: purgeval-demo); else the source tree the build was made from.
fs::path scriptPath()
{
    // A non-empty variable wins without a check that the script is there; an empty one counts as
    // unset.
    if (const char *source = std::getenv("PURGEVAL_SOURCE_DIR"); source && *source)
        return fs::path(source) / "tools" / "xls" / "make_xls.py";
    std::error_code ec;
    // For /usr/bin/purgeval-demo this gives /usr/share/purgeval/make_xls.py.
    fs::path installed = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path()
        / "share" / "purgeval" / "make_xls.py";
    // When the link cannot be read, the path above is relative, and could match by chance in the
    // current folder; ec rules that out first.
    if (!ec && fs::is_regular_file(installed, ec))
        return installed;
#ifdef PURGEVAL_XLS_SCRIPT
    return PURGEVAL_XLS_SCRIPT;
#else
    // Three steps up from tests/support/Workbooks.cpp is the root of the source tree.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools" / "xls"
        / "make_xls.py";
#endif
}
#endif

// Only makes a name, such as purgeval-xls-4321-0.json, and creates nothing. The process id keeps
// parallel test processes apart, and the atomic counter keeps threads apart.
fs::path scratchFile(const std::string &suffix)
{
    static std::atomic<int> counter {0};
    return fs::temp_directory_path()
        / ("purgeval-xls-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix);
}

// The workbooks of the Windows build's tests, which cannot run the writers (Python, LibreOffice):
// a run of the tests on Linux with PURGEVAL_WORKBOOK_STORE set keeps there each workbook it
// writes, named after its description, and what LibreOffice shows of each workbook it asks
// about, named after the workbook's bytes; a run on Windows takes them from there.
fs::path storeFolder()
{
    if (const char *store = std::getenv("PURGEVAL_WORKBOOK_STORE"); store && *store)
        return fs::path(store);
#ifdef _WIN32
    // The Windows build's tests take them from their build tree, where CI has them made.
    if (const char *binary = std::getenv("PURGEVAL_BINARY_DIR"); binary && *binary)
        return fs::path(binary) / "workbooks";
#endif
    // An empty path means no store: keepInStore() then does nothing, while takeFromStore() throws.
    return {};
}

// Names must come out the same on Linux and Windows, which std::hash does not promise. The key is
// 16 hexadecimal digits, padded with zeros.
std::string storeKey(const std::string &text)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char key[20];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return key;
}

#ifndef _WIN32
void keepInStore(const fs::path &file, const std::string &name)
{
    fs::path store = storeFolder();
    if (store.empty())
        return;
    fs::create_directories(store);
    fs::path temporary = scratchFile(".store");
    // A copy, because both callers still need file afterwards: the workbook stays for the test,
    // and the shown text is read next.
    fs::copy_file(file, temporary, fs::copy_options::overwrite_existing);
    fs::rename(temporary, store / name);
}
#endif

#ifdef _WIN32
fs::path takeFromStore(const std::string &name)
{
    // The result is the stored file itself and not a copy, so callers must neither change nor
    // remove it.
    fs::path stored = storeFolder() / name;
    if (storeFolder().empty() || !fs::is_regular_file(stored))
        throw std::runtime_error("no " + name
            + " in PURGEVAL_WORKBOOK_STORE: run the tests on "
              "Linux with the same store first");
    return stored;
}
#endif

#ifndef _WIN32
// Runs make_xls.py with arguments; its messages make the exception's text when it fails.
// Tests write workbooks from several threads at once: posix_spawn starts the script without a
// forked copy of this process running anything (a fork's child could block on a lock that
// another thread held at the fork).
void runScript(const std::vector<std::string> &arguments)
{
    fs::path log = scratchFile(".log");
    std::vector<std::string> argv {"/usr/bin/python3", scriptPath().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv, which must not change from here until the
    // spawn.
    std::vector<char *> args;
    for (std::string &argument : argv)
        args.push_back(argument.data());
    // posix_spawn finds the end of the arguments by this null.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: standard output must go to the log before
    // standard error is made a duplicate of it, or the error messages would miss the log.
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    // The result is the error number itself, and errno is not used. The child gets this process's
    // environment.
    int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("make_xls.py: cannot start python3");
    int status = 0;
    // A signal can interrupt the wait; only then is it repeated.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("make_xls.py: waitpid failed");
    // Read after the script has ended, so the log is complete, and removed before the throw, so it
    // is gone on failure too.
    std::string messages = readFileBytes(log);
    fs::remove(log);
    // The exit status means something only after a normal exit; a script killed by a signal counts
    // as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("make_xls.py failed: " + messages);
}
#endif

} // namespace

XlsSheet &XlsSheet::add(
    const std::string &address, std::string valueJson, const std::string &format)
{
    // valueJson goes into json() as it stands, so callers must pass complete JSON: a quoted
    // string, a number, an object or null.
    m_cells[address] = {std::move(valueJson), format};
    return *this;
}

XlsSheet &XlsSheet::text(
    const std::string &address, const std::string &text, const std::string &format)
{
    return add(address, jsonString(text), format);
}

XlsSheet &XlsSheet::number(const std::string &address, double number, const std::string &format)
{
    return add(address, jsonNumber(number), format);
}

XlsSheet &XlsSheet::date(
    const std::string &address, const std::string &isoDate, const std::string &format)
{
    // The date is not parsed here; the object form is what sets it apart from a text cell with the
    // same characters.
    return add(address, "{\"date\": " + jsonString(isoDate) + "}", format);
}

XlsSheet &XlsSheet::boolean(const std::string &address, bool value)
{
    return add(address, value ? "true" : "false", "");
}

XlsSheet &XlsSheet::error(const std::string &address, const std::string &name)
{
    return add(address, "{\"error\": " + jsonString(name) + "}", "");
}

XlsSheet &XlsSheet::formula(
    const std::string &address, const std::string &formula, const std::string &format)
{
    return add(address, "{\"formula\": " + jsonString(formula) + "}", format);
}

XlsSheet &XlsSheet::blank(const std::string &address, const std::string &format)
{
    // The null entry is what carries the format; a cell left out of the description would have
    // none.
    return add(address, "null", format);
}

XlsSheet &XlsSheet::richText(const std::string &address, const std::vector<std::string> &runs)
{
    std::string list;
    // Even an empty run adds two quotes to the list, so the comma test holds from the second run
    // on and the run keeps its place.
    for (const std::string &run : runs)
        list += (list.empty() ? "" : ", ") + jsonString(run);
    return add(address, "{\"rich\": [" + list + "]}", "");
}

std::string XlsSheet::json() const
{
    std::string cells;
    // The map goes through addresses in string order (A10 before A2), so the same cells give the
    // same JSON, and the same store key, in whatever order they were added.
    for (const auto &[address, cell] : m_cells) {
        cells += cells.empty() ? "" : ",\n  ";
        cells += "[" + jsonString(address) + ", " + cell.first;
        // The format is left out when empty: ["B2", "Dupont"], but ["D2", 12.5, "0.00"].
        if (!cell.second.empty())
            cells += ", " + jsonString(cell.second);
        cells += "]";
    }
    return "{\"name\": " + jsonString(m_name) + ", \"cells\": [\n  " + cells + "]}";
}

XlsSheet &XlsBook::sheet(const std::string &name)
{
    for (XlsSheet &sheet : sheets) {
        if (sheet.name() == name)
            return sheet;
    }
    // Appending can move the existing sheets in memory, so a reference from an earlier call must
    // not be used after a new sheet is added; ask for that sheet again by name.
    return sheets.emplace_back(name);
}

std::string XlsBook::json() const
{
    std::string list;
    for (const XlsSheet &sheet : sheets)
        list += (list.empty() ? "" : ",\n") + sheet.json();
    // The writer, date system and active sheet are always written, so books that differ only in
    // these get different store keys.
    return std::string("{\"writer\": ")
        + (writer == XlsWriter::Xlwt ? "\"xlwt\"" : "\"libreoffice\"")
        + ", \"dates1904\": " + (dates1904 ? "true" : "false")
        + ", \"active\": " + std::to_string(active) + ", \"sheets\": [\n" + list + "]}";
}

void writeWorkbook(const fs::path &file, const XlsBook &book)
{
    writeWorkbooks({{file, book}});
}

void writeWorkbooks(const std::vector<std::pair<fs::path, XlsBook>> &books)
{
#ifdef _WIN32
    for (const auto &[file, book] : books) {
        if (file.has_parent_path())
            fs::create_directories(file.parent_path());
        // The key depends on the book alone, not on where it is written, so equal books come from
        // one stored file.
        fs::copy_file(takeFromStore(storeKey(book.json()) + ".xls"), file,
            fs::copy_options::overwrite_existing);
    }
#else
    std::string list;
    for (const auto &[file, book] : books) {
        if (file.has_parent_path())
            fs::create_directories(file.parent_path());
        // Without this, a workbook left from before could pass the check after the script as newly
        // written.
        fs::remove(file);
        // Each entry pairs a book with its absolute target path. The path stays outside
        // book.json(), and so outside the store key.
        list += (list.empty() ? "" : ",\n") + std::string("[") + book.json() + ", "
            + jsonString(fs::absolute(file).string()) + "]";
    }
    fs::path description = scratchFile(".json");
    writeFileBytes(description, "[" + list + "]\n");
    try {
        runScript({"--batch", description.string()});
    } catch (...) {
        // The description is removed whether the script succeeds or fails.
        fs::remove(description);
        throw;
    }
    fs::remove(description);
    for (const auto &entry : books) {
        // A successful exit is not taken as proof: a missing or empty workbook fails here, before
        // it can reach the store.
        if (!fs::is_regular_file(entry.first) || fs::file_size(entry.first) == 0)
            throw std::runtime_error("make_xls.py wrote no " + entry.first.string());
        keepInStore(entry.first, storeKey(entry.second.json()) + ".xls");
    }
#endif
}

void writeTextWorkbook(
    const fs::path &file, const std::vector<std::pair<std::string, std::string>> &cells)
{
    XlsBook book;
    XlsSheet &sheet = book.sheet("Feuil1");
    for (const auto &[address, text] : cells)
        sheet.text(address, text);
    writeWorkbook(file, book);
}

std::map<std::string, std::string> libreOfficeShows(const fs::path &file)
{
    // Keyed by the workbook's bytes, so a Windows run that copied the workbook from the store
    // arrives at the same name.
    const std::string name = storeKey(readFileBytes(file)) + ".shown";
#ifdef _WIN32
    fs::path output = takeFromStore(name);
#else
    fs::path output = scratchFile(".txt");
    runScript({"--shown", fs::absolute(file).string(), output.string()});
    keepInStore(output, name);
#endif
    std::ifstream in(output, std::ios::binary);
    std::map<std::string, std::string> shown;
    std::string line;
    while (std::getline(in, line)) {
        // Each line holds an address, a tab and the escaped text; a line without a tab is skipped.
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string text;
        for (std::size_t i = tab + 1; i < line.size(); ++i) {
            // \t and \n become a tab and a line feed, and any other escaped character stands for
            // itself, so two backslashes give one. A single backslash at the end of the line is
            // kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                char next = line[++i];
                text += next == 't' ? '\t' : next == 'n' ? '\n' : next;
            } else {
                text += line[i];
            }
        }
        shown[line.substr(0, tab)] = text;
    }
    in.close();
#ifndef _WIN32
    // Here the output is a scratch file; on Windows it is the store's own file and must stay.
    fs::remove(output);
#endif
    return shown;
}

ScratchFolder::ScratchFolder() : m_path(scratchFile(".d"))
{
    // Process ids come round again, so a folder of this name may be left from an earlier run.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder()
{
    // The overload with an error code does not throw for file system errors; an exception leaving
    // a destructor would end the program.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string readFileBytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    // An empty file and one that cannot be opened both give an empty string, without an exception.
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFileBytes(const fs::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Also catches a failed open, since writing to an unopened stream sets its error state.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace purgeval::test
