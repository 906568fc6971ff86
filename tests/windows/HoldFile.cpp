// Holds a file open as another Windows program may: for reading and writing, with read sharing
// only ("lecture") or none ("aucun"), until a line or the end of its standard input.
//
//   hold-file.exe lecture C:\Base\Fichiers\Actes.mdb

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3
        || (std::wcscmp(argv[1], L"lecture") != 0 && std::wcscmp(argv[1], L"aucun") != 0)) {
        std::fputs("usage : hold-file lecture|aucun FICHIER\n", stderr);
        return 2;
    }
    const DWORD share = std::wcscmp(argv[1], L"lecture") == 0 ? FILE_SHARE_READ : 0;
    HANDLE file = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "ouverture impossible (erreur %lu)\n", GetLastError());
        return 1;
    }
    std::puts("tenu");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    CloseHandle(file);
    return 0;
}
