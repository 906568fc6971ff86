cmake_minimum_required(VERSION 3.25)
# The layering's rule for links, on made-up links (cmake -P): each refused or allowed as the
# layer order says.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Layering.cmake)

set(failures "")
# layer, what it links, and whether that is refused.
foreach(case
        "engine;backup;refused" "workstation;xls;refused" "job;app;refused"
        "cleanup;imports;refused" "repairs;cleanup;refused" "catalogue;job;refused"
        "engine;workstation;allowed" "app;cleanup;allowed" "backup;catalogue;allowed"
        "imports;xls;allowed" "cleanup;job;allowed" "engine;engine;allowed"
        "engine;options;allowed")
    list(GET case 0 layer)
    list(GET case 1 dep)
    list(GET case 2 expected)
    purgeval_link_refusal(${layer} ${dep} why)
    if(why)
        set(got refused)
    else()
        set(got allowed)
    endif()
    if(NOT got STREQUAL expected)
        list(APPEND failures "${layer} linking ${dep}: ${got}, expected ${expected}")
    endif()
endforeach()
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Layer links:\n  ${text}")
endif()
