/*
 * Shows the practice's form as a plain Win32 window and runs its commands on a worker thread. A
 * click goes through handle() to start(), checkFiles() or a restore, which give their work to
 * runOnWorker(); the worker stores its result and posts kDoneMessage, on which finished() joins
 * it, enables the controls and calls the continuation or showOutcome(). Meanwhile the worker shows
 * messages and dialogs through onWindowThread(), which waits for the window's thread. With the
 * preview option on, a command first runs in an engine of its own, then for real if the user
 * applies it. The dialogs are structs whose address reaches their procedure with WM_INITDIALOG and
 * whose fields hold the answer once runDialog() returns.
 */
#include "Win32First.h"

#include "app/Backups.h"
#include "app/FormLayout.h"
#include "app/Maintenance.h"
#include "app/RunDescription.h"
#include "app/WindowTexts.h"
#include "workstation/TextPath.h"

#include <algorithm>
#include <cmath>
#include <commctrl.h>
#include <cstring>
#include <filesystem>
#include <optional>
#include <shellapi.h>

namespace purgeval::app {

namespace {

constexpr wchar_t kWindowClass[] = L"PurgevalFirst";
// Messages of the window to itself: a call from the job's thread (lParam points at the
// function, the sender waiting), and the job's end.
constexpr UINT kCallMessage = WM_APP + 1;
// Posted, not sent: finished() joins the worker while handling it, and a worker still waiting for
// its answer would block both threads.
constexpr UINT kDoneMessage = WM_APP + 2;
constexpr UINT_PTR kProgressTimer = 1;
// Menu commands and the first control identifier of the form.
enum : UINT {
    kRestoreItem = 100,
    kOpenBackupsItem,
    kReportsItem,
    kPreviewItem,
    kCheckItem,
    kCancelButton,
    // Stays last: the form's controls take 106, 107 and so on upwards, so a new command goes above
    // it.
    kFirstControl
};
// The status line, which the window's screen test reads.
constexpr UINT kStatusLine = 99;

// Measures first, then converts. The explicit length leaves the terminating NUL out of the size,
// so the string holds the text alone; an empty text returns early because the API treats a length
// of 0 as an error.
std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    // The last two arguments must be null for CP_UTF8, or the call fails.
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// An edit control shows line breaks only as CR LF.
std::wstring withCrLf(std::string_view utf8)
{
    // Expects line breaks of LF alone: a CR LF in the text would come out as CR CR LF.
    std::wstring text;
    for (wchar_t c : wide(utf8)) {
        if (c == L'\n')
            text += L'\r';
        text += c;
    }
    return text;
}

std::string textOf(HWND window)
{
    // One more character for the NUL that GetWindowTextW writes. The length announced may be more
    // than the text's, so the string is cut to the count really copied.
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return narrow(text);
}

// Turns a size designed for 96 dpi into the screen's pixels, rounded to the nearest: 24 at 120 dpi
// gives 30, and 9 at 144 dpi, which is 13.5, gives 14.
int scaled(int pixelsAt96, int dpi)
{
    return MulDiv(pixelsAt96, dpi, 96);
}

HFONT fontOf(const wchar_t *family, double points, int weight, int dpi)
{
    LOGFONTW font {};
    // Negative, so that the height is the characters' and not the line cell's: 9 points at 96 dpi
    // gives -12.
    font.lfHeight = -int(std::lround(points * dpi / 72.0));
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    // One character less than the array: the structure starts zeroed, so the name stays terminated
    // even when it is cut.
    wcsncpy(font.lfFaceName, family, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

bool fontInstalled(const std::wstring &family)
{
    LOGFONTW wanted {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    bool found = false;
    HDC dc = GetDC(nullptr);
    // The callback runs only if a font of that family exists. It notes the fact through the
    // pointer passed as LPARAM and returns 0 to stop at the first one.
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM seen) -> int {
            *reinterpret_cast<bool *>(seen) = true;
            return 0;
        },
        LPARAM(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

// The caption's words in lines no wider than width, or no lines when a word alone is wider.
std::vector<std::wstring> wrapWords(HDC dc, const std::wstring &text, int width)
{
    auto widthOf = [dc](const std::wstring &s) {
        SIZE size {};
        GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &size);
        return int(size.cx);
    };
    std::vector<std::wstring> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        // Starts each word at the next character that is not a space, so a run of spaces counts as
        // one break and leading or trailing ones vanish.
        const std::size_t start = text.find_first_not_of(L' ', at);
        if (start == std::wstring::npos)
            break;
        std::size_t end = text.find(L' ', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring word = text.substr(start, end - start);
        at = end;
        // No lines at all is the sign fitCaption() reads as "does not fit", on which it tries a
        // smaller font.
        if (widthOf(word) > width)
            return {};
        // For a width of 100, words of 40, 30 and 50 and a space of 5: the first two share a line
        // of 75, and the third would make it 130, so it starts a new line.
        if (!lines.empty() && widthOf(lines.back() + L' ' + word) <= width)
            lines.back() += L' ' + word;
        else
            lines.push_back(word);
    }
    return lines;
}

// A question in a message box whose two buttons say what they do: the first is yes, the
// second (the default, and Escape's) no. The standard box's buttons are named as it opens.
thread_local const wchar_t *t_yes = nullptr;
// A hook procedure receives no pointer from the code that set it, so the captions and the hook's
// handle reach renameButtons() through these variables, one set for each thread.
thread_local const wchar_t *t_no = nullptr;
thread_local HHOOK t_hook = nullptr;

// The first window activated on this thread once the hook is set is the message box, its handle in
// wParam. By then its buttons exist and are not yet used, so they can be renamed.
LRESULT CALLBACK renameButtons(int code, WPARAM w, LPARAM l)
{
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(w);
        SetDlgItemTextW(box, IDOK, t_yes);
        SetDlgItemTextW(box, IDCANCEL, t_no);
        // Removed at once, so that no window activated later has its buttons renamed.
        UnhookWindowsHookEx(t_hook);
        t_hook = nullptr;
        return 0;
    }
    return CallNextHookEx(t_hook, code, w, l);
}

bool ask(HWND owner, std::string_view title, const std::string &text, std::string_view yes,
    std::string_view no)
{
    // Kept in local strings until the box has closed, as t_yes and t_no point into them.
    const std::wstring yesText = wide(yes), noText = wide(no);
    t_yes = yesText.c_str();
    t_no = noText.c_str();
    t_hook = SetWindowsHookExW(WH_CBT, renameButtons, nullptr, GetCurrentThreadId());
    // The OK and Cancel pair makes Escape and the close box answer IDCANCEL, which counts as no.
    // If the hook could not be set, the box shows its usual captions and the answers mean the
    // same.
    const int answer = MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(),
        MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION);
    // Still set only when no window was activated, as when the box could not open. Left in place,
    // it would rename the next one with pointers to strings that are gone.
    if (t_hook) {
        UnhookWindowsHookEx(t_hook);
        t_hook = nullptr;
    }
    return answer == IDOK;
}

void notice(HWND owner, std::string_view title, const std::string &text, UINT icon)
{
    MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(), MB_OK | icon);
}

// Puts text on the clipboard, owned by owner's window.
void copyToClipboard(HWND owner, const std::wstring &text)
{
    if (!OpenClipboard(owner))
        return;
    // Also makes owner's window the clipboard's owner, which SetClipboardData needs.
    EmptyClipboard();
    // In bytes, with the terminating NUL that CF_UNICODETEXT requires.
    const std::size_t size = (text.size() + 1) * sizeof(wchar_t);
    // The clipboard takes movable memory only.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size)) {
        std::memcpy(GlobalLock(memory), text.c_str(), size);
        GlobalUnlock(memory);
        // Once accepted, the memory belongs to the system and must not be freed here; it is freed
        // only when refused.
        if (!SetClipboardData(CF_UNICODETEXT, memory))
            GlobalFree(memory);
    }
    CloseClipboard();
}

// The width of text drawn in font.
int textWidth(HFONT font, const std::wstring &text)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ before = SelectObject(dc, font);
    SIZE size {};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    // The former font goes back before the DC is released, so that the caller's font is not left
    // selected in it.
    SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    return int(size.cx);
}

// A dialog made of controls created at run time: an empty template, the controls added by the
// dialog's WM_INITDIALOG. The dialog manager gives it modality, Tab, Return and Escape.
INT_PTR runDialog(HWND owner, DLGPROC procedure, LPARAM parameter)
{
    // DLGTEMPLATE, then no menu, the default class and an empty title, each a WORD.
    struct alignas(4) Template
    {
        DLGTEMPLATE dialog;
        // Read by the dialog manager as the words right after DLGTEMPLATE, so nothing may come
        // between them, and the structure must start on a 4-byte boundary.
        WORD menu, windowClass, title;
    } layout {};
    layout.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    // In dialog units, and of no consequence: each dialog's build() gives the real size through
    // sizeDialog().
    layout.dialog.cx = 100;
    layout.dialog.cy = 50;
    // Runs its own message loop and returns only once the dialog has ended, which is why parameter
    // may point at a local variable of the caller. The window's messages, the progress timer's
    // among them, are still handled meanwhile.
    return DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), &layout.dialog, owner, procedure, parameter);
}

// What a dialog needs to lay itself out. The font is the window's: the dialogs use it and do not
// delete it.
struct DialogMetrics
{
    int dpi;
    HFONT font;
};

HWND addControl(HWND dialog, const wchar_t *windowClass, const std::wstring &text, DWORD style,
    int id, const RECT &where, HFONT font, DWORD exStyle = 0)
{
    // where holds edges, not a width and a height. For a child window the menu argument carries
    // the control's identifier.
    HWND control =
        CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style,
            where.left, where.top, where.right - where.left, where.bottom - where.top, dialog,
            reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    // Without it the control would draw in the old system font, and the widths measured with font
    // would be wrong.
    SendMessageW(control, WM_SETFONT, WPARAM(font), TRUE);
    return control;
}

// Sizes dialog's client area to width x height pixels and centres it on its owner.
void sizeDialog(HWND dialog, int width, int height)
{
    // Grows the client rectangle by the caption and the borders, as SetWindowPos takes the outer
    // size.
    RECT frame {0, 0, width, height};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
        DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    RECT owner {};
    HWND parent = GetWindow(dialog, GW_OWNER);
    if (parent)
        GetWindowRect(parent, &owner);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &owner, 0);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    // The sum of the owner's edges less the width, halved: an owner from 200 to 1000 and a dialog
    // 700 wide gives (1200 - 700) / 2 = 250. Never below 0, so a dialog larger than its owner
    // keeps its title bar within reach.
    SetWindowPos(dialog, nullptr, std::max(0, int(owner.left + owner.right - w) / 2),
        std::max(0, int(owner.top + owner.bottom - h) / 2), w, h, SWP_NOZORDER);
}

void addColumns(HWND list, std::initializer_list<std::string_view> titles)
{
    int index = 0;
    for (std::string_view title : titles) {
        std::wstring text = wide(title);
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT | LVCF_SUBITEM;
        column.pszText = text.data();
        column.iSubItem = index;
        // The index goes up after the column has taken it as its sub-item, so columns are numbered
        // from 0 in the order of the titles.
        SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(index++), LPARAM(&column));
    }
}

void addRow(HWND list, int row, const std::vector<std::string> &cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::wstring text = wide(cells[i]);
        LVITEMW item {};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = int(i);
        item.pszText = text.data();
        // The first cell creates the row and the others can only be set on a row that exists, so
        // they go in this order. Callers add rows from 0 upwards without a gap, since the list
        // would place a row beyond its end elsewhere than at the index the next cells use.
        SendMessageW(list, i == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, LPARAM(&item));
    }
}

// Each column as wide as its widest text or its title; the list scrolls sideways when needed.
void fitColumns(HWND list, int count)
{
    for (int i = 0; i < count; ++i) {
        SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(i), LVSCW_AUTOSIZE);
        const LRESULT content = SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0);
        // On the last column this also takes up the width left in the list.
        SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(i), LVSCW_AUTOSIZE_USEHEADER);
        // Fitting the title must not cut the cells: with contents 180 wide and a title that gives
        // 60, the column goes back to 180.
        if (SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0) < content)
            SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(i), content);
    }
}

int selectedRow(HWND list)
{
    // Starting from -1 searches from the first row. The answer is -1 when no row is selected,
    // which callers test for.
    return int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

void selectRow(HWND list, int row)
{
    LVITEMW item {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&item));
}

constexpr int kListId = 10;
constexpr int kViewId = 11;
// The folders of backups above the list of sets: the first one's path, "Copier le chemin" and
// "Ouvrir le dossier", each next folder's ids kFolderIds further.
constexpr int kFolderPathId = 40;
constexpr int kCopyPathId = 41;
constexpr int kOpenFolderId = 42;
// The folder at index i has identifiers 40 + 3i, 41 + 3i and 42 + 3i; the command handler divides
// by this step to find folder and button again.
constexpr int kFolderIds = 3;

// A push button's width for its caption (its mnemonic's "&" aside), at least the usual width.
int buttonWidthFor(HFONT font, std::string_view caption, int dpi)
{
    std::wstring text = wide(caption);
    std::erase(text, L'&');
    // With 12 pixels on each side at 96 dpi: a caption of 130 gives 154, one of 60 stays at the
    // usual 100.
    return std::max(scaled(100, dpi), textWidth(font, text) + scaled(24, dpi));
}

int lineHeightOf(HFONT font)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ before = SelectObject(dc, font);
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    return int(metrics.tmHeight);
}

// The list of backup sets, most recent first, with their date, command and files. One file a
// row, so that the column is as wide as the longest path, not as all of them: a set's first row
// holds its date and command, and its rows are selected, moved through and chosen as one. Above
// it, each folder of backups: its path whole (selectable, read-only), a button that copies it to
// the clipboard (where Explorer does not answer, the technician can still go there) and one that
// opens it.
struct BackupChooser
{
    // Posted to the dialog when the list's selection changed: its rows made those of one set once
    // the list has done.
    static constexpr UINT kSelectSet = WM_APP + 1;

    // References to the caller's vectors, which must stay unchanged while the dialog is open, as
    // rows are translated to indices in them.
    const std::vector<backup::BackupInfo> &sets;
    const std::vector<std::filesystem::path> &folders;
    std::function<void(const std::filesystem::path &)> openFolder;
    DialogMetrics metrics;
    // Index in sets of the one to restore; stays -1 when the dialog is closed without a choice.
    int chosen = -1;
    HWND list = nullptr;
    // The set each row belongs to. Sets of 3, 1 and 2 files give 0, 0, 0, 1, 2, 2 here and 0, 3, 4
    // in firstRow. build() fills both.
    std::vector<int> setOfRow;
    std::vector<int> firstRow; // of each set
    // True while select() changes the rows, so that the notifications this causes do not ask for
    // yet another selection.
    bool selecting = false;

    // Returns -1 for a row outside the list, so the -1 of an empty search can be passed straight
    // in.
    int setAt(int row) const
    {
        return row >= 0 && std::size_t(row) < setOfRow.size() ? setOfRow[std::size_t(row)] : -1;
    }
    int chosenSet() const { return setAt(selectedRow(list)); }

    // Selects the rows of set, the focus on its first row, and scrolls them into view.
    void select(int set, bool focus)
    {
        // With focus set, the set must be a valid index, because firstRow is read with it.
        selecting = true;
        for (int row = 0; row < int(setOfRow.size()); ++row) {
            const bool in = setOfRow[std::size_t(row)] == set;
            LVITEMW item {};
            // Without focus the focus bit stays out of the mask, and the row the user clicked
            // keeps it.
            item.stateMask = LVIS_SELECTED | (focus ? LVIS_FOCUSED : 0);
            item.state = in ? item.stateMask : 0;
            if (focus && row != firstRow[std::size_t(set)])
                item.state &= ~UINT(LVIS_FOCUSED);
            SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&item));
        }
        selecting = false;
        if (focus) {
            // The row before the next set's first one, or the list's last row for the last set.
            // With firstRow 0, 3, 4, set 0 ends at row 2.
            const int last = std::size_t(set) + 1 < firstRow.size()
                ? firstRow[std::size_t(set) + 1] - 1
                : int(setOfRow.size()) - 1;
            // The last row first and the first row after it: when a set is taller than the list,
            // its beginning is what stays in view.
            SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(last), FALSE);
            SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(firstRow[std::size_t(set)]), FALSE);
        }
    }

    // Up and Down move from set to set, not from file to file.
    static LRESULT CALLBACK listKeys(
        HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data)
    {
        auto *self = reinterpret_cast<BackupChooser *>(data);
        if (message == WM_KEYDOWN && (w == VK_UP || w == VK_DOWN) && !self->sets.empty()) {
            // Counts from the focused row, which the list keeps even where the selection spans
            // several rows.
            const int now =
                self->setAt(int(SendMessageW(window, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED)));
            // No focus starts at set 0. At either end the clamp keeps the same set, so Up on the
            // first one stays there.
            const int next = std::clamp(
                now < 0 ? 0 : now + (w == VK_DOWN ? 1 : -1), 0, int(self->sets.size()) - 1);
            self->select(next, true);
            // The key goes no further, otherwise the list would also move its focus by one row.
            return 0;
        }
        return DefSubclassProc(window, message, w, l);
    }

    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM w, LPARAM l)
    {
        auto *self = reinterpret_cast<BackupChooser *>(GetWindowLongPtrW(dialog, DWLP_USER));
        // Some messages arrive before WM_INITDIALOG has stored the pointer; they get the default
        // handling.
        if (!self && message != WM_INITDIALOG)
            return FALSE;
        switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, l);
            reinterpret_cast<BackupChooser *>(l)->build(dialog);
            // FALSE keeps the focus where build() has put it; TRUE would let the dialog manager
            // move it to the first control.
            return FALSE;
        // Handled once the list has finished with the click. The number equals kCallMessage's, but
        // this one goes to the dialog's own procedure.
        case kSelectSet: {
            const int focused =
                int(SendMessageW(self->list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
            // The focused row tells which set was clicked when rows of several sets are selected;
            // the selection serves when nothing has the focus.
            const int set = self->setAt(focused >= 0 ? focused : selectedRow(self->list));
            if (set >= 0)
                self->select(set, false);
            EnableWindow(GetDlgItem(dialog, IDOK), self->chosenSet() >= 0);
            return TRUE;
        }
        case WM_NOTIFY: {
            const auto *header = reinterpret_cast<const NMHDR *>(l);
            if (header->idFrom == kListId && header->code == LVN_ITEMCHANGED && !self->selecting) {
                MSG pending;
                // One click changes several rows and sends a notification for each. Looking in the
                // queue without removing anything keeps a single kSelectSet waiting.
                if (!PeekMessageW(&pending, dialog, kSelectSet, kSelectSet, PM_NOREMOVE))
                    PostMessageW(dialog, kSelectSet, 0, 0);
            }
            if (header->idFrom == kListId && header->code == NM_DBLCLK && self->chosenSet() >= 0) {
                self->chosen = self->chosenSet();
                EndDialog(dialog, IDOK);
            }
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(w);
            // Identifier 45 gives (45 - 40) / 3 = 1, the second folder, and the remainder 2, its
            // open button. A smaller identifier such as IDOK wraps to a huge number, hence the
            // first test below.
            const std::size_t folder = std::size_t(id - kFolderPathId) / kFolderIds;
            if (id > kFolderPathId && folder < self->folders.size()) {
                const std::filesystem::path &path = self->folders[folder];
                // A path field has the remainder 0 and matches neither branch. The clipboard's
                // owner is the main window, which is still there after the dialog has gone.
                if ((id - kFolderPathId) % kFolderIds == kCopyPathId - kFolderPathId)
                    copyToClipboard(
                        GetWindow(dialog, GW_OWNER), wide(workstation::utf8FromPath(path)));
                else if ((id - kFolderPathId) % kFolderIds == kOpenFolderId - kFolderPathId)
                    self->openFolder(path);
            } else if (id == IDOK && self->chosenSet() >= 0) {
                self->chosen = self->chosenSet();
                EndDialog(dialog, IDOK);
            } else if (id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
            }
            return TRUE;
        }
        case WM_DESTROY:
            // A subclassed window must lose its subclass before it is destroyed; the dialog's
            // WM_DESTROY comes before its children's.
            RemoveWindowSubclass(self->list, listKeys, 0);
            return FALSE;
        }
        return FALSE;
    }

    // The width depends on texts that can only be measured once the list is filled, so the
    // controls are first made at provisional places, then the dialog is sized and they are moved.
    void build(HWND dialog)
    {
        // Each folder adds a row above the list. At 96 dpi two folders give foldersHeight 2 * (24
        // + 9) = 66, height 426, top 9 + 66 + 22 = 97 and buttonTop 426 - 9 - 24 = 393.
        const int dpi = metrics.dpi, pad = scaled(9, dpi), least = scaled(720, dpi),
                  button = scaled(24, dpi), foldersHeight = int(folders.size()) * (button + pad),
                  height = scaled(360, dpi) + foldersHeight,
                  top = pad + foldersHeight + scaled(22, dpi), buttonTop = height - pad - button;
        SetWindowTextW(dialog, wide(texts::kRestoreTitle).c_str());
        // The folders' rows: the label, the path as wide as its text, the two buttons.
        const int labelWidth = textWidth(metrics.font, wide(texts::kBackupFolderLabel)),
                  copyWidth = buttonWidthFor(metrics.font, texts::kCopyPath, dpi),
                  openWidth = buttonWidthFor(metrics.font, texts::kOpenFolder, dpi),
                  line = lineHeightOf(metrics.font);
        int pathsWidth = 0;
        std::vector<HWND> folderRows;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const int id = kFolderPathId + int(i) * kFolderIds, y = pad + int(i) * (button + pad);
            const std::wstring path = wide(workstation::utf8FromPath(folders[i]));
            // The edit control's own margins beside the text, and room for the caret.
            pathsWidth = std::max(pathsWidth, textWidth(metrics.font, path) + scaled(12, dpi));
            folderRows.push_back(addControl(dialog, L"STATIC", wide(texts::kBackupFolderLabel),
                SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, -1, {pad, y, pad + labelWidth, y + button},
                metrics.font));
            // One text line high and centred by hand on its row, as a single-line edit control
            // draws its text at its top. Its left edge and width come later.
            folderRows.push_back(
                addControl(dialog, L"EDIT", path, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, id,
                    {0, y + (button - line) / 2, 0, y + (button - line) / 2 + line}, metrics.font));
            // The offsets 1 and 2 from the path's identifier must stay those of kCopyPathId and
            // kOpenFolderId.
            folderRows.push_back(addControl(dialog, L"BUTTON", wide(texts::kCopyPath),
                BS_PUSHBUTTON | WS_TABSTOP, id + 1, {0, y, copyWidth, y + button}, metrics.font));
            folderRows.push_back(addControl(dialog, L"BUTTON", wide(texts::kOpenFolder),
                BS_PUSHBUTTON | WS_TABSTOP, id + 2, {0, y, openWidth, y + button}, metrics.font));
        }
        // Five gaps: the two margins and the three between label, path and buttons.
        const int foldersWidth =
            folders.empty() ? 0 : labelWidth + pathsWidth + copyWidth + openWidth + 5 * pad;
        HWND intro = addControl(dialog, L"STATIC",
            wide(sets.empty() ? texts::kNoBackup : texts::kBackupsIntro), SS_LEFT, -1,
            {pad, pad + foldersHeight, least - pad, pad + foldersHeight + scaled(18, dpi)},
            metrics.font);
        list = addControl(dialog, WC_LISTVIEWW, L"", LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP,
            kListId, {pad, top, least - pad, buttonTop - pad}, metrics.font, WS_EX_CLIENTEDGE);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
        addColumns(list, {texts::kDateColumn, texts::kCommandColumn, texts::kFilesColumn});
        int row = 0;
        for (std::size_t set = 0; set < sets.size(); ++set) {
            const backup::BackupInfo &info = sets[set];
            firstRow.push_back(row);
            // A set without files still gets one row with an empty path, so that it can be seen
            // and chosen and firstRow has a row of its own for it.
            for (std::size_t file = 0; file < std::max<std::size_t>(info.files.size(), 1); ++file) {
                const std::string path =
                    file < info.files.size() ? info.files[file].windowsPath : std::string();
                if (file == 0)
                    addRow(list, row++, {info.when(), texts::commandTitle(info.command()), path});
                else
                    addRow(list, row++, {"", "", path});
                setOfRow.push_back(int(set));
            }
        }
        fitColumns(list, 3);
        // The files as wide as the longest path (fitted, the last column fills the list).
        if (!sets.empty())
            SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE);

        // Wide enough for every column, with room for the vertical scroll bar whether the list
        // shows it or not (it comes with more sets), within the screen.
        int columns = 0;
        // Taken after the fitting, and used again below to see how much the last column must grow.
        for (int i = 0; i < 3; ++i)
            columns += int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
        RECT outer {}, inner {}, work {};
        GetWindowRect(list, &outer);
        GetClientRect(list, &inner);
        // What the list takes around its columns: its borders, and the scroll bar if it is already
        // there. The next test adds the bar only when it is not yet counted.
        int frame = (outer.right - outer.left) - (inner.right - inner.left);
        if (!(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL))
            frame += GetSystemMetrics(SM_CXVSCROLL);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Nine tenths of the work area, 1728 pixels out of 1920. Never under least, because
        // std::clamp requires its lower bound not to exceed the upper one.
        const int widest = std::max(least, int(work.right - work.left) * 9 / 10);
        const int width =
            std::clamp(std::max(columns + frame + 2 * pad, foldersWidth), least, widest);
        sizeDialog(dialog, width, height);
        // The buttons against the right edge, the path taking what is left.
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const int y = pad + int(i) * (button + pad), open = width - pad - openWidth,
                      copy = open - pad - copyWidth, path = 2 * pad + labelWidth;
            // folderRows holds four windows for each folder, in the order label, path, copy, open;
            // the label at 4 * i is already in its place.
            MoveWindow(folderRows[4 * i + 1], path, y + (button - line) / 2, copy - pad - path,
                line, FALSE);
            // Set again at its width: it shows from its start, not scrolled to its end.
            SetWindowTextW(
                folderRows[4 * i + 1], wide(workstation::utf8FromPath(folders[i])).c_str());
            MoveWindow(folderRows[4 * i + 2], copy, y, copyWidth, button, FALSE);
            MoveWindow(folderRows[4 * i + 3], open, y, openWidth, button, FALSE);
        }
        MoveWindow(intro, pad, pad + foldersHeight, width - 2 * pad, scaled(18, dpi), FALSE);
        MoveWindow(list, pad, top, width - 2 * pad, buttonTop - pad - top, FALSE);
        // The last column then reaches the list's right edge.
        GetClientRect(list, &inner);
        const int files = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0));
        // When the columns leave room, the third takes the difference: 700 of columns in a list
        // 760 wide inside adds 60 to it.
        if (columns < inner.right)
            SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, files + inner.right - columns);

        const int buttonWidth = scaled(100, dpi);
        HWND restore = addControl(dialog, L"BUTTON", wide(texts::kRestoreChoose),
            BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
            {width - 2 * (pad + buttonWidth), buttonTop, width - 2 * pad - buttonWidth,
                buttonTop + button},
            metrics.font);
        addControl(dialog, L"BUTTON", wide(texts::kClose), BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL,
            {width - pad - buttonWidth, buttonTop, width - pad, buttonTop + button}, metrics.font);
        // Disabled until a set is selected, the rule the kSelectSet handler then keeps up.
        EnableWindow(restore, FALSE);
        SetWindowSubclass(list, listKeys, 0, DWORD_PTR(this));
        // select() silences the notifications that would enable the button, so it is enabled here
        // directly.
        if (!sets.empty()) {
            select(0, true);
            EnableWindow(restore, TRUE);
        }
        // With no set to choose, the focus goes to the close button, the one useful control left.
        SetFocus(sets.empty() ? GetDlgItem(dialog, IDCANCEL) : list);
    }
};

// The kept reports, most recent first, and the one chosen in French below them.
struct ReportViewer
{
    // The caller's vector, whose order is also the rows' order: the list is never sorted, so a
    // row's index is its report's.
    const std::vector<job::StoredReport> &reports;
    DialogMetrics metrics;
    HWND list = nullptr;
    HWND view = nullptr;

    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM w, LPARAM l)
    {
        auto *self = reinterpret_cast<ReportViewer *>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (!self && message != WM_INITDIALOG)
            return FALSE;
        switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, l);
            reinterpret_cast<ReportViewer *>(l)->build(dialog);
            return FALSE;
        case WM_NOTIFY: {
            const auto *change = reinterpret_cast<const NMLISTVIEW *>(l);
            // The notification also comes for the row that loses the selection; testing the new
            // state leaves the row that gains it. The text is made at that moment, for that report
            // alone.
            if (change->hdr.idFrom == kListId && change->hdr.code == LVN_ITEMCHANGED
                && (change->uNewState & LVIS_SELECTED) && change->iItem >= 0)
                SetWindowTextW(self->view,
                    withCrLf(texts::reportText(self->reports[std::size_t(change->iItem)].file))
                        .c_str());
            return TRUE;
        }
        case WM_COMMAND:
            // Return sends IDOK or the default button's IDCANCEL, and Escape sends IDCANCEL: each
            // closes the dialog.
            if (LOWORD(w) == IDCANCEL || LOWORD(w) == IDOK)
                EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }

    void build(HWND dialog)
    {
        const int dpi = metrics.dpi, pad = scaled(9, dpi), width = scaled(720, dpi),
                  height = scaled(520, dpi), button = scaled(24, dpi);
        SetWindowTextW(dialog, wide(texts::kReportsTitle).c_str());
        sizeDialog(dialog, width, height);
        const int listBottom = pad + scaled(150, dpi);
        list = addControl(dialog, WC_LISTVIEWW, L"",
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, kListId,
            {pad, pad, width - pad, listBottom}, metrics.font, WS_EX_CLIENTEDGE);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
        addColumns(list, {texts::kDateColumn, texts::kCommandColumn});
        view = addControl(dialog, L"EDIT", reports.empty() ? wide(texts::kNoReport) : L"",
            ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, kViewId,
            {pad, listBottom + pad, width - pad, height - 2 * pad - button}, metrics.font,
            WS_EX_CLIENTEDGE);
        int row = 0;
        for (const job::StoredReport &report : reports) {
            // Filled with the report's name alone, to have when() and command() read the date and
            // the command from it.
            backup::BackupInfo named;
            named.name = report.name;
            addRow(list, row++, {named.when(), texts::commandTitle(named.command())});
        }
        fitColumns(list, 2);
        const int buttonWidth = scaled(100, dpi), top = height - pad - button;
        addControl(dialog, L"BUTTON", wide(texts::kClose), BS_DEFPUSHBUTTON | WS_TABSTOP, IDCANCEL,
            {width - pad - buttonWidth, top, width - pad, top + button}, metrics.font);
        // Comes after the view is made: the selection sends its notification at once, and the
        // handler writes the report's text into the view.
        if (!reports.empty())
            selectRow(list, 0);
        // The usual keys move through the text: arrows, Page Up and Down, Ctrl+Home, Ctrl+End.
        SetFocus(view);
        // The caret goes to the start with nothing selected, so the text does not open
        // highlighted.
        SendMessageW(view, EM_SETSEL, 0, 0);
    }
};

// The preview's strips, in the main window and at the top of its dialog: dark bold text on
// yellow, as the Qt window draws them.
constexpr COLORREF kStripColour = RGB(0xff, 0xd5, 0x4f);

// The height of a line with 3 pixels above and below at 96 dpi: a line of 15 gives 21. layOut()
// moves the whole form down by as much.
int stripHeight(HFONT bold, int dpi)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ before = SelectObject(dc, bold);
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    return int(metrics.tmHeight) + 2 * scaled(3, dpi);
}

void drawStrip(const DRAWITEMSTRUCT &item, HFONT bold, int dpi)
{
    HDC dc = item.hDC;
    RECT rect = item.rcItem;
    // The stock DC brush takes any colour through the DC, so there is no brush to create or
    // delete.
    SetDCBrushColor(dc, kStripColour);
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    // The caption comes from the window itself, so SetWindowTextW is enough to change what a strip
    // says.
    std::wstring text(std::size_t(GetWindowTextLengthW(item.hwndItem)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(item.hwndItem, text.data(), int(text.size()))));
    HGDIOBJ before = SelectObject(dc, bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    rect.left += scaled(6, dpi);
    rect.right -= scaled(6, dpi);
    DrawTextW(dc, text.c_str(), int(text.size()), &rect,
        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, before);
}

constexpr int kApplyId = 12;
constexpr int kBannerId = 13;

// What the preview found: under the banner saying that nothing has been written yet, the text
// (read-only, moved through with the usual keys, as the reports' view), then "Appliquer" and
// "Annuler", or "Fermer" alone when there is nothing to apply. Nothing is written unless asked:
// Return and Escape both answer "Annuler".
struct PreviewDialog
{
    std::string title;
    std::string text;
    // Decides whether the apply button is made, and with it what the other button is called.
    bool applicable = false;
    DialogMetrics metrics;
    HFONT bold = nullptr;
    // The answer the caller reads; it turns true only through the apply button.
    bool applied = false;

    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM w, LPARAM l)
    {
        auto *self = reinterpret_cast<PreviewDialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (!self && message != WM_INITDIALOG)
            return FALSE;
        switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, l);
            reinterpret_cast<PreviewDialog *>(l)->build(dialog);
            return FALSE;
        // The banner is the one owner-drawn control of this dialog, so the message needs no test
        // of its source.
        case WM_DRAWITEM:
            drawStrip(*reinterpret_cast<const DRAWITEMSTRUCT *>(l), self->bold, self->metrics.dpi);
            return TRUE;
        case WM_COMMAND:
            // applicable is tested here as well, so that the command has no effect in a dialog
            // that offers nothing to apply.
            if (LOWORD(w) == kApplyId && self->applicable) {
                self->applied = true;
                EndDialog(dialog, kApplyId);
            } else if (LOWORD(w) == IDCANCEL || LOWORD(w) == IDOK) {
                EndDialog(dialog, IDCANCEL);
            }
            return TRUE;
        }
        return FALSE;
    }

    void build(HWND dialog)
    {
        const int dpi = metrics.dpi, pad = scaled(9, dpi), width = scaled(680, dpi),
                  height = scaled(480, dpi), button = scaled(24, dpi),
                  banner = stripHeight(bold, dpi);
        SetWindowTextW(dialog, wide(title).c_str());
        sizeDialog(dialog, width, height);
        addControl(dialog, L"STATIC", wide(texts::kPreviewBanner), SS_OWNERDRAW, kBannerId,
            {pad, pad, width - pad, pad + banner}, bold);
        HWND view = addControl(dialog, L"EDIT", withCrLf(text),
            ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, kViewId,
            {pad, 2 * pad + banner, width - pad, height - 2 * pad - button}, metrics.font,
            WS_EX_CLIENTEDGE);
        const int buttonWidth = scaled(100, dpi), top = height - pad - button;
        if (applicable)
            addControl(dialog, L"BUTTON", wide(texts::kApply), BS_PUSHBUTTON | WS_TABSTOP, kApplyId,
                {width - 2 * (pad + buttonWidth), top, width - 2 * pad - buttonWidth, top + button},
                metrics.font);
        addControl(dialog, L"BUTTON", wide(applicable ? texts::kPreviewCancel : texts::kClose),
            BS_DEFPUSHBUTTON | WS_TABSTOP, IDCANCEL,
            {width - pad - buttonWidth, top, width - pad, top + button}, metrics.font);
        // Tells the dialog manager what Return answers; the button's style alone says how it is
        // drawn.
        SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
        SetFocus(view);
        SendMessageW(view, EM_SETSEL, 0, 0);
    }
};

constexpr int kSummaryId = 14;
constexpr int kCompactId = 15;
constexpr int kRestoreSoundSetId = 16;

// What the check found. A list of the files, with their size, free space and result, each
// followed by its tables with their records, as the Qt window's tree shows them: a list view
// keeps those columns aligned where a text would not. What is wrong with a damaged file and the
// set that mends it are sentences, which a column would cut: they show below the list, in a
// read-only text (as the reports' view) for the file of the row selected, the first damaged one
// that a set mends at the start. Then the summary and the buttons: "Compacter" (not while a file
// is damaged), "Restaurer la sauvegarde..." (while one is: it restores the set that mends the
// file selected) and "Fermer", which Return and Escape answer.
struct CheckDialog
{
    // Refers to a vector of the worker's thread, which waits in checkFiles() until the dialog has
    // closed.
    const std::vector<backup::CheckedFile> &files;
    DialogMetrics metrics;
    // Together with restore, what the user asked for; at most one of the two is set, since each
    // ends the dialog.
    bool compact = false;
    std::optional<backup::BackupInfo> restore;
    HWND list = nullptr;
    // Stays null when no file is damaged, in which case showSelected() has nothing to fill.
    HWND details = nullptr;
    // The file each row belongs to, so that a table's row stands for its file: a file with two
    // tables followed by an absent one gives 0, 0, 0, 1.
    std::vector<std::size_t> fileOfRow;

    const backup::CheckedFile *selectedFile() const
    {
        const int row = selectedRow(list);
        return row >= 0 && std::size_t(row) < fileOfRow.size() ? &files[fileOfRow[std::size_t(row)]]
                                                               : nullptr;
    }

    // The selected file's findings in the text below the list, and whether its set is offered.
    void showSelected(HWND dialog)
    {
        const backup::CheckedFile *file = selectedFile();
        if (!file || !details)
            return;
        std::string text = file->where.windowsPath + " : " + checkResult(*file) + "\n";
        for (const std::string &problem : file->check.problems)
            text += problem + "\n";
        text += mendingText(*file, std::string(texts::kRestoreSoundSetHint), false);
        SetWindowTextW(details, withCrLf(text).c_str());
        // Offered only for a damaged file that has a set to mend it, so the button changes with
        // the selection. GetDlgItem finds no button when no file is damaged, but then this line is
        // not reached.
        EnableWindow(GetDlgItem(dialog, kRestoreSoundSetId), damaged(*file) && file->soundSet);
    }

    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM w, LPARAM l)
    {
        auto *self = reinterpret_cast<CheckDialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (!self && message != WM_INITDIALOG)
            return FALSE;
        switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, l);
            reinterpret_cast<CheckDialog *>(l)->build(dialog);
            return FALSE;
        case WM_NOTIFY: {
            const auto *change = reinterpret_cast<const NMLISTVIEW *>(l);
            if (change->hdr.idFrom == kListId && change->hdr.code == LVN_ITEMCHANGED
                && (change->uNewState & LVIS_SELECTED))
                self->showSelected(dialog);
            return TRUE;
        }
        case WM_COMMAND:
            // The button's own state carries the rule build() set: no compaction while a file is
            // damaged.
            if (LOWORD(w) == kCompactId && IsWindowEnabled(GetDlgItem(dialog, kCompactId))) {
                self->compact = true;
                EndDialog(dialog, kCompactId);
            } else if (LOWORD(w) == kRestoreSoundSetId) {
                const backup::CheckedFile *file = self->selectedFile();
                if (file && damaged(*file) && file->soundSet) {
                    // A copy, because the list of files is gone by the time the restore starts.
                    self->restore = *file->soundSet;
                    EndDialog(dialog, kRestoreSoundSetId);
                }
            } else if (LOWORD(w) == IDCANCEL || LOWORD(w) == IDOK) {
                EndDialog(dialog, IDCANCEL);
            }
            return TRUE;
        }
        return FALSE;
    }

    void build(HWND dialog)
    {
        const int dpi = metrics.dpi, pad = scaled(9, dpi), least = scaled(760, dpi),
                  button = scaled(24, dpi), line = lineHeightOf(metrics.font);
        SetWindowTextW(dialog, wide(texts::kCheckTitle).c_str());
        list = addControl(dialog, WC_LISTVIEWW, L"",
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, kListId,
            {pad, pad, least - pad, scaled(200, dpi)}, metrics.font, WS_EX_CLIENTEDGE);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
        addColumns(list,
            {texts::kFileColumn, texts::kSizeColumn, texts::kFreeSpaceColumn,
                texts::kResultColumn});
        int damagedFiles = 0, row = 0, first = -1;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const backup::CheckedFile &file = files[i];
            if (damaged(file)) {
                ++damagedFiles;
                // Keeps the first damaged file, but gives way once to one that a set can mend.
                // Damaged at row 0 without a set, at row 5 and at row 9 with one: first goes from
                // 0 to 5 and stays there. fileOfRow already covers first, which belongs to an
                // earlier file.
                if (first < 0 || (file.soundSet && !files[fileOfRow[std::size_t(first)]].soundSet))
                    first = row;
            }
            addRow(list, row++,
                {file.where.windowsPath, file.present ? bytesText(file.check.bytes) : "",
                    file.present ? bytesText(std::uintmax_t(file.check.freeBytes())) : "",
                    checkResult(file)});
            // Once for the file's row and once for each table's, in step with row; a row added
            // without it would shift the files of the rows after it.
            fileOfRow.push_back(i);
            if (!file.present)
                continue;
            for (const engine::TableRecords &table : file.check.tables) {
                addRow(list, row++,
                    {"    Table " + table.table, "", "", texts::recordsText(table.records)});
                fileOfRow.push_back(i);
            }
        }
        fitColumns(list, 4);
        // Each title whole too: Wine sizes a column to its title only for the last one.
        int column = 0;
        for (std::string_view title : {texts::kFileColumn, texts::kSizeColumn,
                 texts::kFreeSpaceColumn, texts::kResultColumn}) {
            // The 16 pixels at 96 dpi leave room for the margins a header draws around its title.
            const int titleWidth = textWidth(metrics.font, wide(title)) + scaled(16, dpi);
            if (SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(column), 0) < titleWidth)
                SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(column), titleWidth);
            ++column;
        }

        // As wide as the columns, with room for the vertical scroll bar, within the screen.
        int columns = 0;
        for (int i = 0; i < 4; ++i)
            columns += int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
        RECT outer {}, inner {}, work {};
        GetWindowRect(list, &outer);
        GetClientRect(list, &inner);
        const int frame = (outer.right - outer.left) - (inner.right - inner.left)
            + GetSystemMetrics(SM_CXVSCROLL);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const int widest = std::max(least, int(work.right - work.left) * 9 / 10);
        const int width = std::clamp(columns + frame + 2 * pad, least, widest);
        // The details take six lines, and exist only with a damaged file. With lines of 15 at 96
        // dpi: detailsHeight 98, summaryHeight 30, height 578.
        const int detailsHeight = damagedFiles ? 6 * line + scaled(8, dpi) : 0,
                  summaryHeight = 2 * line, height = scaled(480, dpi) + detailsHeight;
        sizeDialog(dialog, width, height);
        // Stacked from the bottom up, the list taking what is left. With the same numbers: buttons
        // at 545, summary at 506, details at 399, and the list ends at 390.
        const int buttonTop = height - pad - button, summaryTop = buttonTop - pad - summaryHeight,
                  detailsTop = summaryTop - (damagedFiles ? pad + detailsHeight : 0),
                  listBottom = detailsTop - pad;
        MoveWindow(list, pad, pad, width - 2 * pad, listBottom - pad, FALSE);
        if (damagedFiles)
            details = addControl(dialog, L"EDIT", L"",
                ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, kViewId,
                {pad, detailsTop, width - pad, detailsTop + detailsHeight}, metrics.font,
                WS_EX_CLIENTEDGE);
        addControl(dialog, L"STATIC", wide(texts::checkSummary(damagedFiles)),
            SS_LEFT | SS_NOPREFIX, kSummaryId,
            {pad, summaryTop, width - pad, summaryTop + summaryHeight}, metrics.font);

        // The buttons against the right edge: "Compacter", the restore, "Fermer".
        const int closeWidth = buttonWidthFor(metrics.font, texts::kClose, dpi),
                  restoreWidth = buttonWidthFor(metrics.font, texts::kRestoreSoundSet, dpi),
                  compactWidth = buttonWidthFor(metrics.font, texts::kCompact, dpi);
        // Made left to right, the order Tab takes them in.
        const int closeLeft = width - pad - closeWidth,
                  restoreLeft = closeLeft - (damagedFiles ? pad + restoreWidth : 0),
                  compactLeft = restoreLeft - pad - compactWidth;
        HWND compactButton = addControl(dialog, L"BUTTON", wide(texts::kCompact),
            BS_PUSHBUTTON | WS_TABSTOP, kCompactId,
            {compactLeft, buttonTop, compactLeft + compactWidth, buttonTop + button}, metrics.font);
        // Disabled rather than left out, so the user sees that compaction exists but waits for
        // sound files.
        EnableWindow(compactButton, damagedFiles == 0);
        if (damagedFiles)
            addControl(dialog, L"BUTTON", wide(texts::kRestoreSoundSet), BS_PUSHBUTTON | WS_TABSTOP,
                kRestoreSoundSetId,
                {restoreLeft, buttonTop, restoreLeft + restoreWidth, buttonTop + button},
                metrics.font);
        addControl(dialog, L"BUTTON", wide(texts::kClose), BS_DEFPUSHBUTTON | WS_TABSTOP, IDCANCEL,
            {closeLeft, buttonTop, closeLeft + closeWidth, buttonTop + button}, metrics.font);
        SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
        // Done once the details and the buttons exist, because the notification it sends calls
        // showSelected() at once.
        if (row > 0)
            selectRow(list, first >= 0 ? first : 0);
        showSelected(dialog);
        SetFocus(list);
    }
};

// "Options" > "Aperçu avant d'écrire" in the user's registry, where the Qt window's settings
// (QSettings "Purgeval"/"purgeval", window/previewBeforeWriting) would be on Windows.
constexpr wchar_t kSettingsKey[] = L"Software\\Purgeval\\purgeval\\window";
constexpr wchar_t kPreviewValue[] = L"previewBeforeWriting";

// Off when the value is missing, is not a DWORD or cannot be read.
bool previewRemembered()
{
    DWORD value = 0, size = sizeof value;
    return RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kPreviewValue, RRF_RT_REG_DWORD, nullptr,
               &value, &size)
        == ERROR_SUCCESS
        && value != 0;
}

void rememberPreview(bool on)
{
    HKEY key = nullptr;
    // Opens the key or creates it with its parents. On failure nothing is said: the option then
    // holds for this run only.
    if (RegCreateKeyExW(
            HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    const DWORD value = on ? 1 : 0;
    RegSetValueExW(
        key, kPreviewValue, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(key);
}

} // namespace

// Must run on the thread that will call run(), as its number is kept to tell the window's thread
// from the worker. The job's object receives this window, and m_working starts at the real engine,
// the one it names outside a preview.
Win32First::Win32First(
    engine::Engine &engine, job::Folders folders, const std::vector<job::Command> &commands)
    : m_engine(engine), m_working(&engine), m_job(*this, engine, std::move(folders)),
      m_commands(commands), m_instance(GetModuleHandleW(nullptr)),
      m_windowThread(GetCurrentThreadId())
{
    describeRun(m_engine, "purgeval", &m_job.folders());
    // The list view class must be registered before a dialog creates one, or the control would not
    // be made.
    INITCOMMONCONTROLSEX controls {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    create();
}

Win32First::~Win32First()
{
    // The window is gone by now (it closes only once no job runs): a call the job would still
    // send to it returns at once.
    if (m_worker.joinable()) {
        // The request goes to the engine at work, which may be the preview's. The join is needed
        // because destroying a joinable std::thread ends the program.
        m_working->monitor().requestCancel();
        m_worker.join();
    }
    // Each control owns the font fitCaption() made for it; the shared fonts follow.
    for (FormControl &control : m_controls)
        if (control.font)
            DeleteObject(control.font);
    if (m_mainFont)
        DeleteObject(m_mainFont);
    if (m_font)
        DeleteObject(m_font);
    if (m_boldFont)
        DeleteObject(m_boldFont);
}

void Win32First::create()
{
    HDC screen = GetDC(nullptr);
    m_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // m_dpi is a divisor in fitCaption(), so it must never be 0.
    if (m_dpi <= 0)
        m_dpi = 96;

    // The toolkit's default font: the one message boxes use, at the screen's dpi.
    NONCLIENTMETRICSW metrics {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    m_font = CreateFontIndirectW(&metrics.lfMessageFont);
    LOGFONTW bold = metrics.lfMessageFont;
    bold.lfWeight = FW_BOLD;
    m_boldFont = CreateFontIndirectW(&bold);
    m_stripHeight = stripHeight(m_boldFont, m_dpi);
    const std::wstring mainFamily =
        fontInstalled(wide(form::kMainFont)) ? wide(form::kMainFont) : wide(form::kMainFontStandIn);
    m_mainFont = fontOf(mainFamily.c_str(), form::kMainFontPoints, form::kMainFontWeight, m_dpi);

    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = m_instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);

    m_menu = CreateMenu();
    HMENU backups = CreatePopupMenu();
    AppendMenuW(backups, MF_STRING, kRestoreItem, wide(texts::kRestoreAction).c_str());
    AppendMenuW(backups, MF_STRING, kOpenBackupsItem, wide(texts::kOpenBackupsAction).c_str());
    AppendMenuW(m_menu, MF_POPUP, UINT_PTR(backups), wide(texts::kBackupsMenu).c_str());
    HMENU report = CreatePopupMenu();
    AppendMenuW(report, MF_STRING, kReportsItem, wide(texts::kReportsAction).c_str());
    AppendMenuW(m_menu, MF_POPUP, UINT_PTR(report), wide(texts::kReportMenu).c_str());
    HMENU tools = CreatePopupMenu();
    AppendMenuW(tools, MF_STRING, kCheckItem, wide(texts::kCheckFilesAction).c_str());
    AppendMenuW(m_menu, MF_POPUP, UINT_PTR(tools), wide(texts::kToolsMenu).c_str());
    // Read before the menu is made and before layOut(), which both depend on it.
    m_previewOn = previewRemembered();
    HMENU options = CreatePopupMenu();
    AppendMenuW(options, MF_STRING | (m_previewOn ? MF_CHECKED : MF_UNCHECKED), kPreviewItem,
        wide(texts::kPreviewAction).c_str());
    AppendMenuW(m_menu, MF_POPUP, UINT_PTR(options), wide(texts::kOptionsMenu).c_str());

    // The strip of the preview (shown while the option is on), the form, then the status line
    // below it; layOut() places them.
    const int formWidth = form::pixels(form::kClientWidth, m_dpi);
    const int formHeight = form::pixels(form::kClientHeight, m_dpi);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame {0, 0, formWidth, formHeight};
    // TRUE counts one line of menu bar; layOut() corrects the size if the bar takes more.
    AdjustWindowRectEx(&frame, style, TRUE, 0);
    // The last argument reaches windowProc with WM_NCCREATE, which ties the window to this object.
    // WS_CLIPCHILDREN keeps the painted lines off the controls.
    m_window = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, wide(texts::kWindowTitle).c_str(),
        style, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
        nullptr, m_menu, m_instance, this);
    // Made without WS_VISIBLE: layOut() shows it when the option is on.
    m_previewStrip =
        CreateWindowExW(0, L"STATIC", wide(texts::kPreviewOn).c_str(), WS_CHILD | SS_OWNERDRAW, 0,
            0, formWidth, m_stripHeight, m_window, nullptr, m_instance, nullptr);

    m_controls.reserve(form::kControls.size());
    UINT id = kFirstControl;
    // m_controls gets one entry for each form control in the same order; layOut() and the command
    // handler rely on matching indices.
    for (const form::Control &control : form::kControls) {
        const form::Rect r = form::rectOf(control, m_dpi);
        FormControl &made = m_controls.emplace_back();
        std::wstring caption = wide(control.text);
        switch (control.kind) {
        case form::Kind::Button: {
            // Points into m_commands, which must not change afterwards. A button without a
            // matching command keeps a null pointer, and its click does nothing.
            for (const job::Command &command : m_commands)
                if (command.controlName == control.name)
                    made.command = &command;
            if (made.command)
                caption = wide(made.command->caption);
            made.window = CreateWindowExW(0, L"BUTTON", caption.c_str(),
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, r.left, r.top, r.width, r.height,
                m_window, reinterpret_cast<HMENU>(UINT_PTR(id)), m_instance, nullptr);
            break;
        }
        // Two boxes are expected: any box not named NbPatients is taken as the date's, so a third
        // one would need a member of its own.
        case form::Kind::TextBox:
            made.window = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, r.left, r.top, r.width,
                r.height, m_window, reinterpret_cast<HMENU>(UINT_PTR(id)), m_instance, nullptr);
            (control.name == "NbPatients" ? m_nbPatients : m_dateValidation) = made.window;
            SendMessageW(made.window, WM_SETFONT, WPARAM(m_font), TRUE);
            break;
        case form::Kind::Label:
            made.label = true;
            made.window = CreateWindowExW(0, L"STATIC", caption.c_str(),
                WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, r.left, r.top, r.width, r.height, m_window,
                reinterpret_cast<HMENU>(UINT_PTR(id)), m_instance, nullptr);
            break;
        }
        // Buttons and labels are drawn by draw(), which needs their lines and font ready; a text
        // box draws itself.
        if (control.kind != form::Kind::TextBox)
            fitCaption(made, control.name == form::kMainButton ? m_mainFont : m_font, caption);
        // Goes up for labels and text boxes too, so that an identifier less kFirstControl is the
        // index in m_controls.
        ++id;
    }

    // Made with no size, as is the cancel button: layOut() places both.
    m_progress = CreateWindowExW(WS_EX_STATICEDGE, L"STATIC", L"",
        WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0,
        m_window, reinterpret_cast<HMENU>(UINT_PTR(kStatusLine)), m_instance, nullptr);
    SendMessageW(m_progress, WM_SETFONT, WPARAM(m_font), TRUE);
    m_cancel = CreateWindowExW(0, L"BUTTON", wide(texts::kCancel).c_str(),
        WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0, m_window,
        reinterpret_cast<HMENU>(UINT_PTR(kCancelButton)), m_instance, nullptr);
    SendMessageW(m_cancel, WM_SETFONT, WPARAM(m_font), TRUE);
    EnableWindow(m_cancel, FALSE);
    layOut();
}

void Win32First::layOut()
{
    const int formWidth = form::pixels(form::kClientWidth, m_dpi);
    const int formHeight = form::pixels(form::kClientHeight, m_dpi);
    const int pad = scaled(3, m_dpi), statusHeight = scaled(30, m_dpi);
    // Everything below the strip moves down by its height when it shows; paintLines() uses the
    // same offset, and the two must agree.
    const int top = m_previewOn ? m_stripHeight : 0;
    ShowWindow(m_previewStrip, m_previewOn ? SW_SHOWNA : SW_HIDE);
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        const form::Rect r = form::rectOf(form::kControls[i], m_dpi);
        // Moved without resizing, so the captions fitted in create() stay right.
        SetWindowPos(m_controls[i].window, nullptr, r.left, top + r.top, 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    }
    const int buttonWidth = scaled(90, m_dpi), buttonHeight = statusHeight - 2 * pad;
    // Three gaps: before the status line, between it and the button, and after the button.
    SetWindowPos(m_progress, nullptr, pad, top + formHeight + pad,
        formWidth - 3 * pad - buttonWidth, buttonHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(m_cancel, nullptr, formWidth - pad - buttonWidth, top + formHeight + pad,
        buttonWidth, buttonHeight, SWP_NOZORDER | SWP_NOACTIVATE);

    // The client area made whole, whatever the frame takes (the menu bar may take two lines on
    // a narrow window).
    RECT client {}, outer {};
    GetClientRect(m_window, &client);
    GetWindowRect(m_window, &outer);
    const int height = top + formHeight + statusHeight;
    // Corrects the outer size by what the client area lacks: if 400 is wanted and the frame leaves
    // 381, the window grows by 19. A second call finds nothing to change.
    if (client.bottom != height || client.right != formWidth)
        SetWindowPos(m_window, nullptr, 0, 0, outer.right - outer.left + formWidth - client.right,
            outer.bottom - outer.top + height - client.bottom,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Drawn afresh, the controls too: none keeps a piece of where another one was.
    RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32First::setPreviewBeforeWriting(bool on)
{
    // Set first, since layOut() reads it. Work already started is not affected, and the menu takes
    // no click while some runs.
    m_previewOn = on;
    CheckMenuItem(m_menu, kPreviewItem, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    rememberPreview(on);
    layOut();
}

// Finds the largest font, from base's size down by quarter points, in which the wrapped caption
// fits the control, and keeps that font with the lines for draw(). The control must already have
// its final size.
void Win32First::fitCaption(FormControl &control, HFONT base, const std::wstring &text)
{
    GetClientRect(control.window, &control.area);
    if (!control.label) // inside the bevel, with the space Qt keeps beside a caption
        InflateRect(&control.area, -scaled(4, m_dpi), -scaled(2, m_dpi));
    LOGFONTW font {};
    GetObjectW(base, sizeof font, &font);
    // The reverse of fontOf(): a height of -12 at 96 dpi is 9 points.
    const double start = std::abs(font.lfHeight) * 72.0 / m_dpi;
    HDC dc = GetDC(control.window);
    // Neighbouring sizes may give the same pixels: at 96 dpi 9 and 8.75 points both round to 12,
    // and 8.5 gives 11. The maximum makes the loop reach the minimum size exactly, where it ends.
    for (double size = start;; size = std::max(form::kMinimumPointSize, size - 0.25)) {
        font.lfHeight = -int(std::lround(size * m_dpi / 72.0));
        HFONT candidate = CreateFontIndirectW(&font);
        HGDIOBJ before = SelectObject(dc, candidate);
        TEXTMETRICW metrics {};
        GetTextMetricsW(dc, &metrics);
        std::vector<std::wstring> lines =
            wrapWords(dc, text, control.area.right - control.area.left);
        // The leading counts between lines and not under the last one: two lines of 15 with a
        // leading of 1 take 31.
        const int height = int(lines.size()) * (metrics.tmHeight + metrics.tmExternalLeading)
            - metrics.tmExternalLeading;
        // Selected out before the candidate may be deleted, as a font in use by a DC cannot be.
        SelectObject(dc, before);
        const bool fits = !lines.empty() && height <= control.area.bottom - control.area.top;
        // At the smallest size the caption is accepted whether it fits or not, so the control
        // always has a font.
        if (fits || size <= form::kMinimumPointSize) {
            if (lines.empty()) { // a word wider than the area: drawn on lines of its own
                std::size_t at = 0;
                while ((at = text.find_first_not_of(L' ', at)) != std::wstring::npos) {
                    // find() answers npos after the last word, and the minimum turns it into the
                    // end of the text.
                    std::size_t end = std::min(text.find(L' ', at), text.size());
                    lines.push_back(text.substr(at, end - at));
                    at = end;
                }
            }
            // The control owns the font from here on; the rejected candidates are deleted within
            // the loop.
            control.font = candidate;
            control.lines = std::move(lines);
            break;
        }
        DeleteObject(candidate);
    }
    ReleaseDC(control.window, dc);
}

void Win32First::draw(const DRAWITEMSTRUCT &item)
{
    if (item.hwndItem == m_previewStrip) {
        drawStrip(item, m_boldFont, m_dpi);
        return;
    }
    // Found by window handle, not by identifier; a window not in the list is left undrawn.
    auto found = std::find_if(m_controls.begin(), m_controls.end(),
        [&](const FormControl &c) { return c.window == item.hwndItem; });
    if (found == m_controls.end())
        return;
    const FormControl &control = *found;
    HDC dc = item.hDC;
    RECT rect = item.rcItem;
    const bool enabled = !(item.itemState & ODS_DISABLED);
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    int shift = 0;
    if (!control.label) {
        // The focused button is framed as the one Return presses.
        const bool focused = (item.itemState & ODS_FOCUS) != 0;
        RECT bevel = rect;
        if (focused) {
            FrameRect(dc, &bevel, GetSysColorBrush(COLOR_WINDOWFRAME));
            // The bevel shrinks by a pixel so that the dark frame around it stays visible.
            InflateRect(&bevel, -1, -1);
        }
        DrawFrameControl(dc, &bevel, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
        if (focused) {
            RECT focus = rect;
            InflateRect(&focus, -scaled(4, m_dpi) + 1, -scaled(4, m_dpi) + 1);
            DrawFocusRect(dc, &focus);
        }
        // A pressed button's caption moves one pixel right and down with its bevel.
        shift = pushed ? 1 : 0;
    }
    HGDIOBJ before = SelectObject(dc, control.font);
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    const int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    const int height = int(control.lines.size()) * lineHeight - metrics.tmExternalLeading;
    // Centres the block of lines: 31 pixels of text in an area 40 high start 4 below its top.
    int top = control.area.top + (control.area.bottom - control.area.top - height) / 2 + shift;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc,
        GetSysColor(enabled ? (control.label ? COLOR_WINDOWTEXT : COLOR_BTNTEXT) : COLOR_GRAYTEXT));
    for (const std::wstring &line : control.lines) {
        RECT where {control.area.left + shift, top, control.area.right + shift, top + lineHeight};
        // The lines were broken by fitCaption(), so each is drawn as it is. Clipping is off for a
        // word wider than the area.
        DrawTextW(dc, line.c_str(), int(line.size()), &where,
            UINT(control.label ? DT_LEFT : DT_CENTER) | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
        top += lineHeight;
    }
    SelectObject(dc, before);
}

// The form's boxes are not windows but thin filled rectangles on the window's own background, so
// they are drawn at each WM_PAINT.
void Win32First::paintLines(HDC dc)
{
    HBRUSH ink = GetSysColorBrush(COLOR_WINDOWTEXT);
    const int top = m_previewOn ? m_stripHeight : 0;
    for (const form::Box &box : form::kBoxes)
        for (const form::Rect &line : form::linesOf(box, m_dpi)) {
            RECT r {
                line.left, top + line.top, line.left + line.width, top + line.top + line.height};
            FillRect(dc, &r, ink);
        }
}

LRESULT CALLBACK Win32First::windowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_NCCREATE) {
        auto *self =
            static_cast<Win32First *>(reinterpret_cast<CREATESTRUCTW *>(l)->lpCreateParams);
        // Set here because messages reach handle() before CreateWindowExW has returned the handle
        // to create().
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(self));
    }
    auto *self = reinterpret_cast<Win32First *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // A few messages come even before WM_NCCREATE; without an object yet, they go to the default
    // procedure.
    return self ? self->handle(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT Win32First::handle(UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_window, &paint);
        paintLines(dc);
        EndPaint(m_window, &paint);
        return 0;
    }
    case WM_DRAWITEM:
        draw(*reinterpret_cast<const DRAWITEMSTRUCT *>(l));
        return TRUE;
    case WM_CTLCOLORSTATIC:
        // Gives the status line the window's colour. The brush is the system's, so it is not
        // deleted.
        if (reinterpret_cast<HWND>(l) == m_progress) {
            SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_BTNFACE));
            return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_SETCURSOR:
        if (m_busy) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            // TRUE ends the handling; otherwise the control under the pointer would set its own
            // cursor back.
            return TRUE;
        }
        break;
    case WM_COMMAND: {
        // From kFirstControl up, the identifier gives the control: 108 less 106 is index 2, the
        // third one.
        const UINT id = LOWORD(w);
        // The menus take no click while a job or a restore runs.
        if (m_running && id != kCancelButton)
            return 0;
        if (id == kRestoreItem)
            chooseBackupToRestore();
        else if (id == kOpenBackupsItem)
            openBackupFolder();
        else if (id == kReportsItem)
            showReports();
        else if (id == kCheckItem)
            checkFiles();
        else if (id == kPreviewItem)
            setPreviewBeforeWriting(!m_previewOn);
        else if (id == kCancelButton)
            cancel();
        else if (id >= kFirstControl && id < kFirstControl + m_controls.size()
            && HIWORD(w) == BN_CLICKED && m_controls[id - kFirstControl].command)
            start(*m_controls[id - kFirstControl].command);
        return 0;
    }
    case WM_TIMER:
        if (w == kProgressTimer)
            showProgress();
        return 0;
    case kCallMessage:
        (*reinterpret_cast<const std::function<void()> *>(l))();
        return 0;
    case kDoneMessage:
        finished();
        return 0;
    // Not left to the default procedure, which would destroy the window while the worker still
    // uses it.
    case WM_CLOSE:
        close();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(m_window, message, w, l);
}

// Sees the keys before IsDialogMessageW, which would turn Escape and Return into its own commands.
// Returns true when the key has been dealt with.
bool Win32First::preTranslate(MSG &message)
{
    if (message.message != WM_KEYDOWN)
        return false;
    if (message.wParam == VK_ESCAPE && m_running) {
        cancel();
        return true;
    }
    // Return and Enter press the focused button, once per press.
    if (message.wParam == VK_RETURN && !(message.lParam & (1 << 30)) && !m_running) {
        // Only a button tied to a command counts, so Return in a text box goes on to the usual
        // handling.
        for (const FormControl &control : m_controls)
            if (control.window == message.hwnd && !control.label && control.command) {
                start(*control.command);
                return true;
            }
    }
    return false;
}

int Win32First::run()
{
    ShowWindow(m_window, SW_SHOWNORMAL);
    UpdateWindow(m_window);
    // Relies on the form having at least one control.
    SetFocus(m_controls.front().window);
    // The focus shows from the start, not only once the keyboard has moved it.
    SendMessageW(m_window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    MSG message;
    // Ends on WM_QUIT, for which the call gives 0, and on an error, for which it gives -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // IsDialogMessageW moves the focus with Tab. A message it has handled must not be
        // dispatched again.
        if (preTranslate(message) || IsDialogMessageW(m_window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// Runs f on the window's thread and returns once it is done, so f may refer to the caller's local
// variables. The window's thread must not wait for the worker meanwhile: finished() joins it only
// after its last message.
void Win32First::onWindowThread(const std::function<void()> &f)
{
    if (GetCurrentThreadId() == m_windowThread)
        f();
    else
        SendMessageW(m_window, kCallMessage, 0, LPARAM(&f));
}

void Win32First::setBusy(bool busy)
{
    onWindowThread([this, busy] {
        m_busy = busy;
        POINT at {};
        GetCursorPos(&at);
        RECT outer {};
        GetWindowRect(m_window, &outer);
        // Changed at once, since WM_SETCURSOR comes only when the mouse moves, and only if the
        // pointer is over this window.
        if (PtInRect(&outer, at))
            SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
    });
}

void Win32First::showMessage(const std::string &text)
{
    // A job that calls this from the worker stands still until the user has closed the box.
    onWindowThread([this, &text] { notice(m_window, texts::kApplicationName, text, 0); });
}

void Win32First::start(const job::Command &command)
{
    if (m_running)
        return;
    // A command without a job closes the window instead.
    if (!command.job) { // cmdFin
        close();
        return;
    }
    // Asked before the preview or the job, so a refused date starts nothing.
    if (command.controlName == "Command2" && !dateAccepted())
        return;
    // The boxes' texts as they are when the button is pressed.
    m_nbPatientsText = textOf(m_nbPatients);
    m_dateValidationText = textOf(m_dateValidation);
    if (!m_previewOn) {
        // The lambda keeps a reference to the command, an element of m_commands, which is still
        // there when the worker uses it.
        runOnWorker(true, [this, &command] { return job::runCommand(command, m_job); });
        return;
    }
    // The preview on copies, in an engine of its own; the real run, once applied, reuses the
    // boxes' texts taken above and the date question's answer.
    m_previewEngine = std::make_unique<engine::Engine>(m_engine.prefix());
    // Progress and cancellation follow m_working, so during the preview they act on its engine;
    // finished() sets it back.
    m_working = m_previewEngine.get();
    runOnWorker(
        true,
        [this, &command] {
            // Written by the worker and read by showPreview(), which runs after the join, so it
            // needs no lock.
            m_preview = runPreview(command, *m_previewEngine, m_job.folders(), *this);
            return m_preview.result;
        },
        [this, &command](const job::CommandResult &) { showPreview(command); });
}

// Called by finished(), which has already pointed m_working back to the real engine; the preview's
// engine can therefore be destroyed here.
void Win32First::showPreview(const job::Command &command)
{
    // The copies go: the preview's report is all that is kept of it.
    m_previewEngine.reset();
    // The user has asked to close: no dialog then, as finished() closes the window right after
    // this returns.
    if (m_closeWhenDone)
        return;
    if (!m_preview.ran) {
        showError(m_preview.result.error);
        return;
    }
    if (m_preview.result.status == job::CommandResult::Status::Cancelled) {
        notice(m_window, texts::kApplicationName, texts::previewStopped(command.caption),
            MB_ICONINFORMATION);
        return;
    }
    PreviewDialog dialog;
    dialog.title = std::string(texts::kPreviewTitle) + " - " + std::string(command.caption);
    dialog.text = previewText(m_preview, command.caption);
    // canApply() decides from the preview's result whether the dialog may offer the real run.
    dialog.applicable = canApply(m_preview);
    dialog.metrics = {m_dpi, m_font};
    dialog.bold = m_boldFont;
    // The focus goes back to the button pressed, as after the job.
    HWND focus = GetFocus();
    runDialog(m_window, PreviewDialog::procedure, LPARAM(&dialog));
    // Checked first, as the handle is worth nothing if its window has gone while the dialog was
    // open.
    if (focus && IsWindow(focus))
        SetFocus(focus);
    if (!dialog.applied || m_running)
        return;
    // Starts a second piece of work from within the first one's continuation. m_preview is kept
    // until this one ends, to be compared with what the real run did.
    runOnWorker(
        true, [this, &command] { return job::runCommand(command, m_job); },
        [this](const job::CommandResult &result) {
            showOutcome(result);
            if (m_closeWhenDone || result.status == job::CommandResult::Status::Cancelled
                || result.status == job::CommandResult::Status::Quit
                || m_engine.report().commands.empty())
                return;
            // The command just run is the last one in the engine's report, hence the test for an
            // empty list above.
            const std::vector<std::string> differences =
                previewDifferences(m_preview.report, m_engine.report().commands.back());
            // finished() has cleared the status line before calling this, so the sentence stays
            // there until the next work starts. Differences get a box instead, so they are not
            // overlooked.
            if (differences.empty())
                SetWindowTextW(m_progress, wide(comparisonText(differences)).c_str());
            else
                notice(
                    m_window, texts::kComparisonTitle, comparisonText(differences), MB_ICONWARNING);
        });
}

bool Win32First::dateAccepted()
{
    const std::optional<std::string> asked =
        questionBefore(*findCommand("Command2"), textOf(m_dateValidation));
    // No question means the date needs no confirmation.
    if (!asked)
        return true;
    return ask(m_window, texts::kDateQuestionTitle, *asked, texts::kDateGo, texts::kAnswerCancel);
}

void Win32First::setControlsEnabled(bool enabled)
{
    for (const FormControl &control : m_controls)
        EnableWindow(control.window, enabled);
    // Greys the headings of the menu bar, by position, so their items need no change of their own.
    for (UINT menu = 0; menu < UINT(GetMenuItemCount(m_menu)); ++menu)
        EnableMenuItem(m_menu, menu, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
    // A change to the bar's items does not show until it is drawn again.
    DrawMenuBar(m_window);
    RedrawWindow(m_window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
}

// Takes the window into its running state, then starts work on the worker's thread. Called on the
// window's thread while no work runs. after, if given, replaces showOutcome() at the end; work
// must not let an exception out, as one leaving a thread ends the program.
void Win32First::runOnWorker(bool cancellable, std::function<job::CommandResult()> work,
    std::function<void(const job::CommandResult &)> after)
{
    m_after = std::move(after);
    // Assigning to a std::thread that is still joinable would end the program.
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    m_cancellable = cancellable;
    // Noted before the controls are disabled, since a disabled window cannot keep the focus.
    m_focusBefore = GetFocus();
    // The window itself takes the keys while its controls are disabled: Escape stops the job.
    SetFocus(m_window);
    setControlsEnabled(false);
    EnableWindow(m_cancel, cancellable);
    // Emptied with the line itself, or the first progress text could equal the last one shown and
    // be skipped.
    m_progressShown.clear();
    SetWindowTextW(m_progress, L"");
    // Ten times a second; showProgress() writes only when the text has changed.
    SetTimer(m_window, kProgressTimer, 100, nullptr);
    m_worker = std::thread([this, work = std::move(work)] {
        // Stored before the message is posted and read after the join, so the window's thread sees
        // it complete.
        m_result = work();
        PostMessageW(m_window, kDoneMessage, 0, 0);
    });
}

void Win32First::finished()
{
    // Waits very little: posting the message was the worker's last act.
    m_worker.join();
    m_running = false;
    KillTimer(m_window, kProgressTimer);
    EnableWindow(m_cancel, FALSE);
    setControlsEnabled(true);
    // Only now that the controls are enabled again, since a disabled one would not take the focus.
    if (m_focusBefore && IsWindow(m_focusBefore))
        SetFocus(m_focusBefore);
    m_progressShown.clear();
    SetWindowTextW(m_progress, L"");
    m_working = &m_engine;
    // A copy, because after() may start work that writes m_result while this one is still being
    // read.
    const job::CommandResult result = m_result;
    // Taken before it runs: it may start the next work.
    std::function<void(const job::CommandResult &)> after = std::move(m_after);
    // Emptied before the call: done later, it would wipe the continuation of the work that after()
    // may have started.
    m_after = nullptr;
    if (after)
        after(result);
    else
        showOutcome(result);
    // If after() has started more work, close() finds it running and only asks it to stop; the
    // window then closes at the end of that work.
    if (m_closeWhenDone)
        close();
}

void Win32First::showOutcome(const job::CommandResult &result)
{
    switch (result.status) {
    case job::CommandResult::Status::Completed:
    // Neither shows anything here; the restore, for one, has already shown its message from the
    // worker.
    case job::CommandResult::Status::Refused:
        break;
    case job::CommandResult::Status::Cancelled:
        notice(m_window, texts::kApplicationName, result.error, MB_ICONINFORMATION);
        break;
    case job::CommandResult::Status::Quit:
        close();
        break;
    case job::CommandResult::Status::Failed:
        showError(result.error);
        break;
    }
}

void Win32First::showError(const std::string &text)
{
    notice(m_window, texts::kErrorTitle, text, MB_ICONWARNING);
}

void Win32First::reportingErrors(const std::function<void()> &action)
{
    try {
        // std::bad_alloc is itself a std::exception, so it must be caught first to get its own
        // text.
        action();
    } catch (const std::bad_alloc &) {
        showError(std::string(texts::kOutOfMemory));
    } catch (const std::exception &error) {
        showError(error.what());
    }
}

void Win32First::chooseBackupToRestore()
{
    if (m_running)
        return;
    std::vector<backup::BackupInfo> sets;
    // Tells a failure, which has already been shown, from an empty list, for which the dialog
    // still opens to say there is no backup.
    bool listed = false;
    reportingErrors([&] {
        sets = listBackups(m_engine, m_job.folders());
        listed = true;
    });
    if (!listed)
        return;
    std::vector<std::filesystem::path> folders;
    // A failure here is shown, then the dialog opens without the rows of folders: the sets can
    // still be restored.
    reportingErrors([&] { folders = job::backupRoots(m_engine, m_job.folders()); });
    // Initialised by position, so these values must follow the order of BackupChooser's fields.
    BackupChooser chooser {sets, folders,
        [this](
            const std::filesystem::path &folder) { reportingErrors([&] { openFolder(folder); }); },
        {m_dpi, m_font}, -1, nullptr, {}, {}, false};
    runDialog(m_window, BackupChooser::procedure, LPARAM(&chooser));
    if (chooser.chosen < 0)
        return;
    restoreWithConfirmation(sets[std::size_t(chooser.chosen)]);
}

void Win32First::restoreWithConfirmation(const backup::BackupInfo &set)
{
    // m_running is tested after the question, because the box handles messages while it is open.
    if (!ask(m_window, texts::kRestoreTitle, texts::restoreQuestion(set), texts::kRestoreYes,
            texts::kAnswerCancel)
        || m_running)
        return;

    // Runs like a job, but cannot be stopped half-way: every file goes back, or none.
    runOnWorker(false, [this, set] {
        // The lambda holds its own copy of the set, as the caller's list no longer exists when the
        // worker reads it.
        std::string message;
        job::CommandResult result = restoreAsCommand(m_engine, m_job.folders(), set, message);
        // The other results are shown by showOutcome() when the worker has ended, so each is told
        // once.
        if (result.status == job::CommandResult::Status::Completed
            || result.status == job::CommandResult::Status::Refused)
            showMessage(message);
        return result;
    });
}

void Win32First::openBackupFolder()
{
    // Opens the first of the roots; the dialog of backups offers a button for every one.
    reportingErrors([this] { openFolder(job::backupRoots(m_engine, m_job.folders()).front()); });
}

void Win32First::openFolder(const std::filesystem::path &folder)
{
    const std::string path = workstation::utf8FromPath(folder);
    std::error_code ec;
    // The form with an error code does not throw: a folder that cannot be examined is treated as
    // absent.
    if (!std::filesystem::is_directory(folder, ec))
        notice(m_window, texts::kApplicationName, texts::noBackupFolder(path), MB_ICONINFORMATION);
    else if (INT_PTR(ShellExecuteW(
                 m_window, L"explore", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL))
        <= 32)
        notice(m_window, texts::kApplicationName, texts::backupFolderNotOpened(path),
            MB_ICONINFORMATION);
}

void Win32First::checkFiles()
{
    if (m_running)
        return;
    // The set the dialog asked to restore: written by the window's thread while the worker
    // waits, read there once the check has ended.
    auto restore = std::make_shared<std::optional<backup::BackupInfo>>();
    runOnWorker(
        true,
        [this, restore] {
            // Lives on the worker's stack, where the dialog refers to it until it closes.
            std::vector<backup::CheckedFile> files;
            job::CommandResult result = runCheck(m_engine, m_job.folders(), files);
            // A check that was cancelled or failed opens no dialog; the continuation tells the
            // user.
            if (result.status != job::CommandResult::Status::Completed)
                return result;
            // The dialog is shown by the window's thread, the worker waiting.
            CheckDialog dialog {files, {m_dpi, m_font}, false, {}, nullptr, nullptr, {}};
            onWindowThread([&] { runDialog(m_window, CheckDialog::procedure, LPARAM(&dialog)); });
            *restore = dialog.restore;
            // Compaction goes on in the same piece of work, with the controls still disabled, so
            // nothing else can start between the check and it.
            if (!dialog.compact)
                return result;
            std::vector<backup::CompactedFile> compacted;
            result = runCompaction(m_engine, m_job.folders(), compacted);
            if (result.status == job::CommandResult::Status::Completed)
                showMessage(compactionText(
                    compacted, m_engine.report().commands.back().backup.value_or(std::string())));
            return result;
        },
        [this, restore](const job::CommandResult &result) {
            showOutcome(result);
            // Started here and not from the worker, because runOnWorker() takes new work only once
            // the last has ended. Dropped if the check did not complete or the window is closing.
            if (*restore && result.status == job::CommandResult::Status::Completed
                && !m_closeWhenDone)
                restoreWithConfirmation(**restore);
        });
}

void Win32First::showReports()
{
    std::vector<job::StoredReport> reports;
    // As in chooseBackupToRestore(), a failure ends here while an empty list still opens the
    // dialog.
    bool listed = false;
    reportingErrors([&] {
        reports = job::listReports(m_engine, m_job.folders());
        listed = true;
    });
    if (!listed)
        return;
    ReportViewer viewer {reports, {m_dpi, m_font}};
    runDialog(m_window, ReportViewer::procedure, LPARAM(&viewer));
}

void Win32First::showProgress()
{
    // Polled by the timer from the window's thread while the worker moves on, so each text is a
    // picture of one moment.
    const std::string progress = texts::progressText(
        m_working->monitor().snapshot(), m_working->monitor().cancelRequested(), m_commands);
    // Nothing to say yet: the line keeps what it shows.
    if (progress.empty())
        return;
    const std::wstring text =
        wide(m_working == &m_engine ? progress : std::string(texts::kPreviewProgress) + progress);
    // Writing the same text again would make the line flicker at each tick.
    if (text == m_progressShown)
        return;
    m_progressShown = text;
    SetWindowTextW(m_progress, text.c_str());
}

// Only leaves a request, which the work meets at its own pace. Ignored for a restore, which runs
// with m_cancellable false.
void Win32First::cancel()
{
    if (m_running && m_cancellable)
        m_working->monitor().requestCancel();
}

void Win32First::close()
{
    if (m_running) {
        // Stop the job at its next record boundary; the window closes once it has stopped.
        m_closeWhenDone = true;
        // Has no effect on a restore: the window then closes once the restore is complete.
        cancel();
        return;
    }
    // Leads to WM_DESTROY, which posts the quit message that ends run().
    DestroyWindow(m_window);
}

} // namespace purgeval::app
