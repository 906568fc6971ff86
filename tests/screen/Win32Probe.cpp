// Reads the Windows window's controls from outside, for its screen test under Wine
// (run-win32-screen-test.sh): what a control says, and whether a list shows each of its columns
// whole. The window is the visible top-level window of that title (the one holding a list, for
// "columns").
//
//   win32-probe text TITLE ID    prints the text of the window's control ID
//   win32-probe rows TITLE       prints the rows of the window's list, their cells separated by
//                                tabs
//   win32-probe clipboard        prints the clipboard's text
//   win32-probe columns TITLE    prints each column's width and its widest text's, the list's
//                                client width and whether its vertical scroll bar shows; exits
//                                1 when a column is narrower than its widest text and margins,
//                                when the last one's right edge is beyond the list's client
//                                area (the list then scrolls sideways), or when the window
//                                reaches out of the screen
//
// Exit status 2 when no such window shows.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <iterator>
#include <string>
#include <vector>

// windows.h first: commctrl.h takes its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

namespace {

// The margins a list view keeps beside a cell's text, which LVSCW_AUTOSIZE gives a column: a
// narrower column ends its text with an ellipsis.
constexpr int kCellMargins = 12;

struct Search
{
    const wchar_t *title;
    bool withList;
    HWND found = nullptr;
};

HWND windowTitled(const wchar_t *title, bool withList)
{
    Search search {title, withList};
    EnumWindows(
        [](HWND window, LPARAM l) -> BOOL {
            auto *s = reinterpret_cast<Search *>(l);
            wchar_t text[512] {};
            GetWindowTextW(window, text, 512);
            if (!IsWindowVisible(window) || std::wcscmp(text, s->title) != 0
                || (s->withList && !FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr)))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}

void print(const std::wstring &text)
{
    std::string out;
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    out.resize(std::size_t(size));
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    std::string lines;
    for (char c : out)
        if (c != '\r')
            lines += c;
    std::fwrite(lines.data(), 1, lines.size(), stdout);
}

int printText(HWND window, int id)
{
    HWND control = GetDlgItem(window, id);
    if (!control) {
        std::fprintf(stderr, "no control %d\n", id);
        return 2;
    }
    // WM_GETTEXT is carried between processes, with its buffer.
    DWORD_PTR length = 0;
    SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()),
        SMTO_ABORTIFHUNG, 5000, &got);
    text.resize(got);
    print(text + L"\n");
    return 0;
}

// A cell's text and its width in the list's own font, read through memory of the list's
// process (a list view's messages carry their pointers as they are).
struct Remote
{
    LVITEMW item;
    wchar_t text[2048];
};

// Calls cell(row, column, text) for each cell of the window's list; false when its process
// cannot be read.
template <typename Cell> bool readCells(HWND window, Cell cell)
{
    HWND list = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);
    DWORD process = 0;
    GetWindowThreadProcessId(list, &process);
    HANDLE other =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    auto *remote = static_cast<Remote *>(
        VirtualAllocEx(other, nullptr, sizeof(Remote), MEM_COMMIT, PAGE_READWRITE));
    if (!other || !remote) {
        std::fprintf(stderr, "the list's process cannot be read (error %lu)\n", GetLastError());
        return false;
    }
    HWND header = HWND(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    const int rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            Remote local {};
            local.item.iSubItem = column;
            local.item.pszText = remote->text;
            local.item.cchTextMax = int(std::size(local.text));
            WriteProcessMemory(other, remote, &local, sizeof local, nullptr);
            SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&remote->item));
            ReadProcessMemory(other, remote, &local, sizeof local, nullptr);
            cell(list, row, column, remote->text, local.text);
        }
    VirtualFreeEx(other, remote, 0, MEM_RELEASE);
    CloseHandle(other);
    return true;
}

int printRows(HWND window)
{
    std::wstring out;
    const bool read =
        readCells(window, [&](HWND, int, int column, const wchar_t *, const wchar_t *text) {
            out += (column ? L"\t" : L"\n") + std::wstring(text);
        });
    if (!read)
        return 2;
    print(out.empty() ? out : out.substr(1) + L"\n");
    return 0;
}

int printClipboard()
{
    if (!OpenClipboard(nullptr)) {
        std::fputs("the clipboard cannot be opened\n", stderr);
        return 2;
    }
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto *text = data ? static_cast<const wchar_t *>(GlobalLock(data)) : nullptr;
    if (text) {
        print(std::wstring(text) + L"\n");
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text ? 0 : 1;
}

int checkColumns(HWND window)
{
    HWND list = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);
    HWND header = HWND(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    const int rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    // The widest text of each column, measured in the list's font.
    std::vector<int> widest(std::size_t(std::max(columns, 0)), 0);
    const bool read = readCells(
        window, [&](HWND list, int, int column, const wchar_t *remoteText, const wchar_t *) {
            widest[std::size_t(column)] = std::max(widest[std::size_t(column)],
                int(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, LPARAM(remoteText))));
        });
    if (!read)
        return 2;
    std::vector<std::string> faults;
    int right = 0;
    for (int column = 0; column < columns; ++column) {
        const int width = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(column), 0));
        right += width;
        const int widestText = widest[std::size_t(column)];
        std::printf("column %d: %d pixels, its widest text %d\n", column, width, widestText);
        if (widestText > 0 && width < widestText + kCellMargins)
            faults.push_back("column " + std::to_string(column) + " cuts its text: "
                + std::to_string(width) + " pixels for " + std::to_string(widestText));
    }

    RECT client {}, outer {};
    GetClientRect(list, &client);
    GetWindowRect(window, &outer);
    const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
    std::printf("list: %d rows, client area %ld pixels wide, %s vertical scroll bar\n", rows,
        client.right, style & WS_VSCROLL ? "with its" : "without a");
    if (right > client.right || (style & WS_HSCROLL))
        faults.push_back("the last column ends at " + std::to_string(right)
            + ", beyond the list's client area of " + std::to_string(client.right) + " pixels");
    if (outer.left < 0 || outer.top < 0 || outer.right > GetSystemMetrics(SM_CXSCREEN)
        || outer.bottom > GetSystemMetrics(SM_CYSCREEN))
        faults.push_back("the window reaches out of the screen");
    for (const std::string &fault : faults)
        std::fprintf(stderr, "%s\n", fault.c_str());
    return faults.empty() ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    const bool text = argc == 4 && std::wcscmp(argv[1], L"text") == 0;
    const bool columns = argc == 3 && std::wcscmp(argv[1], L"columns") == 0;
    const bool rows = argc == 3 && std::wcscmp(argv[1], L"rows") == 0;
    if (argc == 2 && std::wcscmp(argv[1], L"clipboard") == 0) {
        const int result = printClipboard();
        std::fflush(stdout);
        return result;
    }
    if (!text && !columns && !rows) {
        std::fputs(
            "usage: win32-probe text TITLE ID | columns TITLE | rows TITLE | clipboard\n", stderr);
        return 2;
    }
    HWND window = windowTitled(argv[2], columns || rows);
    if (!window) {
        std::fputs("no such window shows\n", stderr);
        return 2;
    }
    const int result = text ? printText(window, int(std::wcstol(argv[3], nullptr, 10)))
        : rows              ? printRows(window)
                            : checkColumns(window);
    std::fflush(stdout);
    return result;
}
