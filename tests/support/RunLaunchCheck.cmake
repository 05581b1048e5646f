# Runs the application with the launch-check argument and without any display, and demands exactly
# the sentinel line on standard output and status 0.
set(ENV{QT_QPA_PLATFORM} "offscreen")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
execute_process(
    COMMAND ${EXECUTABLE} --tarsel-launch-check
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    TIMEOUT 60)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "launch check exited with '${status}'\nstdout: ${output}\nstderr: ${errors}")
endif()
if(NOT output STREQUAL "TARSEL_LAUNCH_OK\n")
    message(FATAL_ERROR "launch check printed '${output}' instead of the sentinel line")
endif()
message(STATUS "launch check passed")
