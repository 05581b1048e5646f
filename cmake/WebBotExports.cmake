# Writes what an executable that hosts the web bot module needs to link: every symbol the module leaves
# to its host or shares with it (template code, inline variables and the like, which must be one copy in
# the process). Made from the built module each time it changes, so a symbol the module starts to use is
# linked and exported without anyone editing a list. Two files:
#   OUTPUT          a dynamic list: the executable exports those of the symbols it defines, nothing else;
#   OUTPUT.needed   the linker's options (a response file) that name as needed the ones the module leaves
#                   undefined, so the objects of the application's libraries that define them are linked in
#                   even when the executable itself calls none of them.
#
#   cmake -DNM=<nm> -DMODULE=<module file> -DOUTPUT=<list file> -P WebBotExports.cmake
foreach(_variable NM MODULE OUTPUT)
    if(NOT DEFINED ${_variable})
        message(FATAL_ERROR "WebBotExports.cmake needs -D${_variable}=")
    endif()
endforeach()

execute_process(COMMAND ${NM} --dynamic --format=posix ${MODULE}
    OUTPUT_VARIABLE _table RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${MODULE}: ${_error}")
endif()

# One line per symbol: "name[@version] type [value size]". Every kind is exported: undefined ones are
# resolved from the host; weak, unique and other defined ones bind to the host's copy when it has one.
# Only the strong undefined ones are made needed: weak undefined ones are optional hooks of the C runtime,
# and defined ones are the module's own (or template code, linked wherever the executable uses it).
string(REPLACE "\n" ";" _lines "${_table}")
set(_names)
set(_needed)
foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ @]+)(@[^ ]*)? ([A-Za-z])")
        list(APPEND _names "${CMAKE_MATCH_1}")
        if(CMAKE_MATCH_3 STREQUAL "U")
            list(APPEND _needed "${CMAKE_MATCH_1}")
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES _names)
list(SORT _names)
list(REMOVE_DUPLICATES _needed)
list(SORT _needed)
if(NOT _names)
    message(FATAL_ERROR "${MODULE} has no dynamic symbols")
endif()

list(JOIN _names ";\n  " _body)
list(TRANSFORM _needed PREPEND "--undefined=")
list(JOIN _needed "\n" _needed)
# Each file is rewritten only when it changes, so the executable is relinked only when the module's needs
# change.
function(_write_if_changed path text)
    if(EXISTS ${path})
        file(READ ${path} _old)
        if(_old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE ${path} "${text}")
endfunction()
_write_if_changed(${OUTPUT} "{\n  ${_body};\n};\n")
_write_if_changed(${OUTPUT}.needed "${_needed}\n")
