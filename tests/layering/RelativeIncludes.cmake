cmake_minimum_required(VERSION 3.25)
# Refuses a relative include that climbs out of its folder ('#include "../engine/Connection.h"'),
# which would reach a layer's internals, or a layer it may not use, past the include paths that
# the build gives each target. Run as
#     cmake -DROOTS=<folder>,<folder>... [-DEXCLUDE=<folder>] -P RelativeIncludes.cmake
# over every C++ source and header under the folders, those under EXCLUDE aside; fails naming
# each such include.
string(REPLACE "," ";" roots "${ROOTS}")
set(found "")
foreach(root ${roots})
    file(GLOB_RECURSE sources ${root}/*.cpp ${root}/*.h)
    foreach(source ${sources})
        if(EXCLUDE AND source MATCHES "^${EXCLUDE}/")
            continue()
        endif()
        file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\./")
        foreach(line ${lines})
            list(APPEND found "${source}: ${line}")
        endforeach()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "Relative includes that climb out of their folder:\n  ${text}")
endif()
