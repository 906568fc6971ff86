// purgeval-batch: the commands of the window, run from a script or a schedule.

#include "app/BatchRunner.h"

#include <iostream>

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return purgeval::runBatch(args, std::cout, std::cerr);
}
