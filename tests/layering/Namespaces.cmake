cmake_minimum_required(VERSION 3.25)
# Refuses a namespace that is not its folder's: every C++ source and header under a library's
# folder declares its names in purgeval::<folder> or in a namespace nested in it
# (purgeval::engine::walks), so that a qualified name says which layer it comes from; a block
# that only declares another layer's classes ahead (namespace purgeval::engine { class Engine; })
# is no declaration of names. Run as
#     cmake -DROOTS=<folder>,<folder>... -P Namespaces.cmake
# over the folders (each a library's folder; its name is the namespace); fails naming each
# declaration of another namespace.
string(REPLACE "," ";" roots "${ROOTS}")
set(found "")
foreach(root ${roots})
    get_filename_component(layer ${root} NAME)
    file(GLOB_RECURSE sources ${root}/*.cpp ${root}/*.h)
    foreach(source ${sources})
        file(READ ${source} text)
        string(REGEX REPLACE
            "namespace purgeval(::[A-Za-z_0-9]+)+ {\n((class|struct) [A-Za-z_0-9]+;\n)+}" ""
            text "${text}")
        string(REGEX MATCHALL "(^|\n)namespace purgeval[^\n]*" lines "${text}")
        foreach(line ${lines})
            string(STRIP "${line}" line)
            if(NOT line MATCHES "^namespace purgeval::${layer}(::[A-Za-z_0-9]+)* {")
                list(APPEND found "${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "Namespaces that are not their folder's:\n  ${text}")
endif()
