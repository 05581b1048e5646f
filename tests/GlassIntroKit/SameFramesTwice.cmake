# Runs glassintro-frames twice with the same arguments and fails unless every PNG is byte for byte the same.
#   cmake -DTOOL=<glassintro-frames> -DWORK=<scratch dir> -P SameFramesTwice.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
foreach(run first second)
    file(MAKE_DIRECTORY ${WORK}/${run})
    foreach(what sprites page)
        execute_process(COMMAND ${TOOL} ${what} --out ${WORK}/${run} --chain launch,mark,card,rest --fps 2
                            --size 360x240
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "glassintro-frames ${what} failed: ${result}")
        endif()
    endforeach()
endforeach()
file(GLOB pictures RELATIVE ${WORK}/first ${WORK}/first/*.png)
list(LENGTH pictures count)
if(count LESS 20)
    message(FATAL_ERROR "only ${count} pictures were written")
endif()
foreach(picture IN LISTS pictures)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/first/${picture} ${WORK}/second/${picture}
                    RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "${picture} differs between two runs")
    endif()
endforeach()
message(STATUS "${count} pictures identical in two runs")
