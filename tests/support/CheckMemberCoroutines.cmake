# The member-coroutine check: the sources pass, a planted member coroutine is reported, and the planted
# house forms (static coroutine, QObject member, free coroutine) are not.
function(run_check folder expected_status)
    execute_process(
        COMMAND ${PYTHON} ${SOURCE_DIR}/scripts/check-member-coroutines ${folder}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE errors)
    if(NOT status STREQUAL expected_status)
        message(FATAL_ERROR "check of ${folder}: exit ${status}, expected ${expected_status}\n${output}${errors}")
    endif()
    set(check_output "${output}" PARENT_SCOPE)
endfunction()

run_check(${SOURCE_DIR}/src 0)

set(planted ${SOURCE_DIR}/tests/support/coroutine-check)
run_check(${planted}/flagged 1)
foreach(expected "PlantedValue.cpp:4: PlantedValue::fetch" "PlantedValue.h:9: PlantedValue::inlineFetch")
    string(FIND "${check_output}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the planted member coroutine ${expected} was not reported:\n${check_output}")
    endif()
endforeach()
string(FIND "${check_output}" "PlantedValue::fine" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "a static coroutine was reported:\n${check_output}")
endif()

run_check(${planted}/clean 0)
