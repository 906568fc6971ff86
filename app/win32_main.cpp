// purgeval.exe: the window First on the practice's data, on Windows.

#include "Win32First.h"
#include "app/Backups.h"
#include "app/BatchRunner.h"
#include "app/WindowTexts.h"
#include "job/StartUp.h"
#include "workstation/WindowsPath.h"

#include <optional>
#include <string>
#include <windows.h>

namespace {

std::wstring wide(std::string_view utf8)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), size);
    return out;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The form is laid out in pixels at the screen's dots per inch: the system must not stretch
    // it a second time.
    SetProcessDPIAware();

    purgeval::engine::Engine engine(purgeval::workstation::winePrefix());
    std::optional<purgeval::job::Folders> folders;
    try {
        folders = purgeval::job::startUp(engine);
    } catch (const std::exception &error) {
        MessageBoxW(nullptr, wide(error.what()).c_str(),
            wide(purgeval::app::texts::kErrorTitle).c_str(), MB_OK | MB_ICONWARNING);
        return purgeval::app::kExitStartUpFailed;
    }
    // No base folder: the program ends before the window is shown, with no message box, and a
    // status that says so.
    if (!folders)
        return purgeval::app::kExitNoBaseFolder;
    // A restore cut short (a kill, a power cut) is finished or undone before the window opens.
    try {
        for (const std::string &sentence : purgeval::app::recoverRestores(engine, *folders))
            MessageBoxW(nullptr, wide(sentence).c_str(), L"Purgeval", MB_OK | MB_ICONINFORMATION);
    } catch (const std::exception &error) {
        MessageBoxW(nullptr, wide(error.what()).c_str(),
            wide(purgeval::app::texts::kErrorTitle).c_str(), MB_OK | MB_ICONWARNING);
        return purgeval::app::kExitStartUpFailed;
    }

    purgeval::app::Win32First window(engine, *folders);
    return window.run();
}
