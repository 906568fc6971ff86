// purgeval-batch: the commands of the window, run from a script or a schedule.

#include "app/BatchRunner.h"
#include "app/Console.h"
#include "workstation/WindowsPath.h"

#include <iostream>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

int main(int argc, char **argv)
{
    purgeval::app::ConsoleText console;
    return purgeval::app::runBatch(purgeval::app::commandArguments(argc, argv), std::cout,
        std::cerr, purgeval::workstation::winePrefix(), ::isatty(2) != 0);
}
