# Window tests: tests that need real windows (focus, shortcuts, grabs of what is on screen) run with the
# xcb platform on Xvfb displays that one CTest fixture starts before them and stops after them. They run
# side by side, each on a display of its own for as long as it runs (tests/support/window-display hands
# them out). Each test gets its own HOME and XDG folders in a temporary folder, and no session bus unless
# its wrapper brings one. They carry the label "window". Without Xvfb they are skipped, except under CI
# (CI=true), where they fail.
#
#   tarsel_add_window_test(<Folder/NameWindowTest.cpp> [STANDALONE] [OWN_NETWORK] [DEPENDS <targets>...]
#                          [DEFINITIONS <defs>...] [LIBRARIES <libraries>...] [WRAPPER <command>...]
#                          [LOCKS <resources>...])
#
# The window tests of one folder share one program (Folder_WindowTests); each test runs it with a filter
# that selects its own suites, so DEPENDS, DEFINITIONS and LIBRARIES apply to the whole program. STANDALONE
# gives a test a program of its own (Folder_Name), for one that must not carry what the others link.
# A test whose cases skip (GTEST_SKIP) is reported as skipped, not passed.
#
# WRAPPER runs the test program through a command (tests/support/with-session-bus.sh: a private bus).
# LOCKS names what the test shares with other tests beyond its display (a fixed port: "port-8799"): CTest
# runs no two tests holding the same name at once. A test that names a port runs in a network namespace of
# its own instead where one can be made (tests/support/with-own-network), side by side with the others.
# OWN_NETWORK gives a test that network without a lock: one that hands a program it starts a port found free
# a moment before, which another test's listener could take meanwhile.
#
# The test program finds its screenshot folder in TARSEL_SCREENSHOT_DIR.

set(TARSEL_WINDOW_DISPLAY_DIR ${CMAKE_BINARY_DIR}/window-display)
set(TARSEL_SCREENSHOT_DIR ${CMAKE_BINARY_DIR}/window-screenshots)
set(TARSEL_WINDOW_DISPLAY_SCRIPT ${PROJECT_SOURCE_DIR}/tests/support/window-display)

function(_tarsel_window_display_fixture)
    get_property(_defined GLOBAL PROPERTY TARSEL_WINDOW_DISPLAY_DEFINED)
    if(_defined)
        return()
    endif()
    set_property(GLOBAL PROPERTY TARSEL_WINDOW_DISPLAY_DEFINED TRUE)
    add_test(NAME WindowDisplay.Start COMMAND ${TARSEL_WINDOW_DISPLAY_SCRIPT} start ${TARSEL_WINDOW_DISPLAY_DIR})
    add_test(NAME WindowDisplay.Stop COMMAND ${TARSEL_WINDOW_DISPLAY_SCRIPT} stop ${TARSEL_WINDOW_DISPLAY_DIR})
    set_tests_properties(WindowDisplay.Start PROPERTIES FIXTURES_SETUP WindowDisplay LABELS window)
    set_tests_properties(WindowDisplay.Stop PROPERTIES FIXTURES_CLEANUP WindowDisplay LABELS window)
endfunction()

function(tarsel_add_window_test source)
    cmake_parse_arguments(ARG "STANDALONE;OWN_NETWORK" "" "DEPENDS;DEFINITIONS;LIBRARIES;WRAPPER;LOCKS" ${ARGN})
    _tarsel_window_display_fixture()
    get_filename_component(_name ${source} NAME_WE)
    if(ARG_STANDALONE)
        tarsel_test_executable(${source} _target MAIN gui)
        set(_filter "")
    else()
        tarsel_test_program(${source} WindowTests _target)
        # Each test runs its own suites only; a suite in two tests of one program would run twice.
        tarsel_test_suites(${source} _suites)
        get_property(_taken TARGET ${_target} PROPERTY TARSEL_WINDOW_SUITES)
        foreach(_suite IN LISTS _suites)
            if(_suite IN_LIST _taken)
                message(FATAL_ERROR "${source}: the suite ${_suite} is also another window test's in ${_target}")
            endif()
        endforeach()
        set_property(TARGET ${_target} APPEND PROPERTY TARSEL_WINDOW_SUITES ${_suites})
        list(TRANSFORM _suites APPEND ".*")
        string(REPLACE ";" ":" _filter "--gtest_filter=${_suites}")
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${_target} ${ARG_DEPENDS})
    endif()
    if(ARG_DEFINITIONS)
        target_compile_definitions(${_target} PRIVATE ${ARG_DEFINITIONS})
    endif()
    if(ARG_LIBRARIES)
        target_link_libraries(${_target} PRIVATE ${ARG_LIBRARIES})
    endif()
    # A test on this computer's fixed ports, or on ports it hands a program it starts, runs in a network of
    # its own where one can be made.
    set(_own_network "")
    if(ARG_OWN_NETWORK OR ARG_LOCKS MATCHES "(^|;)port-")
        set(_own_network ${TARSEL_OWN_NETWORK})
    endif()
    tarsel_port_locks(ARG_LOCKS ${ARG_LOCKS})
    add_test(NAME Window.${_name}
        COMMAND ${TARSEL_WINDOW_DISPLAY_SCRIPT} run ${TARSEL_WINDOW_DISPLAY_DIR} ${_own_network} ${ARG_WRAPPER}
            $<TARGET_FILE:${_target}> ${_filter})
    set_tests_properties(Window.${_name} PROPERTIES
        FIXTURES_REQUIRED WindowDisplay
        LABELS window
        SKIP_RETURN_CODE 77
        ENVIRONMENT "TARSEL_SCREENSHOT_DIR=${TARSEL_SCREENSHOT_DIR}/${_name};TARSEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(ARG_LOCKS)
        set_tests_properties(Window.${_name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
    endif()
endfunction()
