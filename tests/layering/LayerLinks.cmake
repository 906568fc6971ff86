cmake_minimum_required(VERSION 3.25)
# The layering's rule for links, on made-up links (cmake -P): each refused or allowed as the
# layer order says, for the libraries and for the test programs.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Layering.cmake)

set(failures "")
# Appends to failures when rule (purgeval_link_refusal or purgeval_test_link_refusal) does not
# give expected (refused or allowed) for subject linking linked; what names the subject.
function(expect_link rule subject linked expected what)
    cmake_language(CALL ${rule} ${subject} ${linked} why)
    if(why)
        set(got refused)
    else()
        set(got allowed)
    endif()
    if(NOT got STREQUAL expected)
        set(failures ${failures} "${what} linking ${linked}: ${got}, expected ${expected}"
            PARENT_SCOPE)
    endif()
endfunction()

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
    expect_link(purgeval_link_refusal ${layer} ${dep} ${expected} ${layer})
endforeach()
# The tests of an area, what they link, and whether that is refused: a job's tests stand at their
# job's layer, with the support of the job level; the whole program's tests at the top.
foreach(case
        "cleanup;purgeval_app;refused" "imports;purgeval_testsupport_app;refused"
        "repairs;purgeval_cleanup;refused" "engine;purgeval_testsupport_job;refused"
        "xls;purgeval_testsupport_engine;refused" "job;purgeval_testsupport_app;refused"
        "cleanup;purgeval_testsupport_job;allowed" "imports;purgeval_xls;allowed"
        "repairs;purgeval_repairs;allowed" "engine;purgeval_testsupport_engine;allowed"
        "workstation;purgeval_testsupport;allowed" "app;purgeval_testsupport_app;allowed"
        "app;purgeval_cleanup;allowed" "reliability;purgeval_app;allowed"
        "engine;SQLite::SQLite3;allowed" "app;$<LINK_ONLY:purgeval_app>;allowed"
        "cleanup;$<LINK_ONLY:purgeval_app>;refused")
    list(GET case 0 area)
    list(GET case 1 library)
    list(GET case 2 expected)
    expect_link(purgeval_test_link_refusal ${area} ${library} ${expected} "the tests of ${area}")
endforeach()
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Layer links:\n  ${text}")
endif()
