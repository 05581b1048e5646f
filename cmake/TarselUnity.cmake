# Batches of the unity build. Every target compiles its sources in batches of up to TARSEL_UNITY_BATCH_SIZE
# (see TARSEL_UNITY_BUILD). CMake's own batches take sources in order, so two sources that each keep a
# file-local name (a helper in an anonymous namespace, an alias, a macro) of the same spelling would meet in
# one translation unit: an error, or worse, two helpers that quietly become overloads of each other.
# cmake/unity_groups.py reads each source for such names and forms the batches so that no two sources of
# a batch share one. Sources with compile settings of their own are compiled alone, as CMake does anyway.
#
#   tarsel_assign_unity_groups()   once, at the end of the top-level CMakeLists.txt

function(_tarsel_collect_targets directory out_targets)
    get_property(_targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(_subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(_subdirectory IN LISTS _subdirectories)
        _tarsel_collect_targets(${_subdirectory} _more)
        list(APPEND _targets ${_more})
    endforeach()
    set(${out_targets} ${_targets} PARENT_SCOPE)
endfunction()

function(tarsel_assign_unity_groups)
    if(NOT TARSEL_UNITY_BUILD)
        return()
    endif()
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    _tarsel_collect_targets(${PROJECT_SOURCE_DIR} _targets)
    set(_listing "")
    set(_grouped_targets "")
    foreach(_target IN LISTS _targets)
        get_target_property(_type ${_target} TYPE)
        if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(_unity ${_target} UNITY_BUILD)
        if(NOT _unity)
            continue()
        endif()
        get_target_property(_sources ${_target} SOURCES)
        get_target_property(_directory ${_target} SOURCE_DIR)
        foreach(_source IN LISTS _sources)
            if(_source MATCHES "\\$<" OR NOT _source MATCHES "\\.(cpp|cxx|cc)$")
                continue()
            endif()
            if(NOT IS_ABSOLUTE "${_source}")
                set(_source "${_directory}/${_source}")
            endif()
            set(_alone FALSE)
            foreach(_property GENERATED SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                    INCLUDE_DIRECTORIES)
                get_source_file_property(_value ${_source} TARGET_DIRECTORY ${_target} ${_property})
                if(_value)
                    set(_alone TRUE)
                endif()
            endforeach()
            if(NOT _alone)
                string(APPEND _listing "${_target}\t${_source}\n")
            endif()
        endforeach()
        list(APPEND _grouped_targets ${_target})
    endforeach()
    set(_input ${CMAKE_BINARY_DIR}/unity-sources.txt)
    set(_output ${CMAKE_BINARY_DIR}/unity-groups.txt)
    file(CONFIGURE OUTPUT ${_input} CONTENT "${_listing}")
    execute_process(
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py ${TARSEL_UNITY_BATCH_SIZE} ${_input}
            ${_output}
        RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "cmake/unity_groups.py failed (${_result})")
    endif()
    file(STRINGS ${_output} _lines)
    foreach(_line IN LISTS _lines)
        string(REPLACE "\t" ";" _fields "${_line}")
        list(GET _fields 0 _target)
        list(GET _fields 1 _source)
        list(GET _fields 2 _group)
        set_source_files_properties(${_source} TARGET_DIRECTORY ${_target} PROPERTIES UNITY_GROUP ${_group})
    endforeach()
    foreach(_target IN LISTS _grouped_targets)
        set_target_properties(${_target} PROPERTIES UNITY_BUILD_MODE GROUP)
    endforeach()
    # The batches are formed again at every configure (scripts/build configures before it builds), so a
    # source that gained a name one of its neighbours keeps moves to another batch then.
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py)
endfunction()
