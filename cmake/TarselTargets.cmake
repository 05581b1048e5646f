# Shared target settings: warnings, include root and precompiled Qt headers.

set(TARSEL_QT_PCH
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QList>
    <QtCore/QHash> <QtCore/QDateTime> <QtCore/QUrl> <QtCore/QUuid> <QtCore/QPointer>
    <QtCore/QTimer> <QtCore/QLoggingCategory> <optional> <variant> <memory> <functional>
    <nlohmann/json.hpp>)

# The list is the same for every module, test and benchmark, and so are the flags that a precompiled header
# must agree on (language standard, coroutines, position-independent code, Qt's keyword and string-builder
# macros): one target builds it and every other reuses it. A header per target cost a cold build one more
# compile of Qt's and nlohmann-json's headers per module. tarsel_add_precompiled_header() makes that target
# once Qt and the coroutine flags are known, before the first module.
function(tarsel_add_precompiled_header)
    add_library(TarselPrecompiledHeader OBJECT ${PROJECT_SOURCE_DIR}/cmake/TarselPrecompiledHeader.cpp)
    target_compile_options(TarselPrecompiledHeader PRIVATE -Wall -Wextra)
    target_compile_definitions(TarselPrecompiledHeader PRIVATE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
    target_link_libraries(TarselPrecompiledHeader PRIVATE Qt6::Core nlohmann_json::nlohmann_json)
    set_target_properties(TarselPrecompiledHeader PROPERTIES AUTOMOC OFF)
    target_precompile_headers(TarselPrecompiledHeader PRIVATE ${TARSEL_QT_PCH})
endfunction()

# Platform's sources get `_REENTRANT` from the service-discovery library's flags, and a precompiled header
# made without it is not used there (g++ refuses it and compiles the headers again): it keeps its own.
set(TARSEL_OWN_PCH_TARGETS Platform)

function(tarsel_module target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
    if(target IN_LIST TARSEL_OWN_PCH_TARGETS)
        target_precompile_headers(${target} PRIVATE ${TARSEL_QT_PCH})
    else()
        target_precompile_headers(${target} REUSE_FROM TarselPrecompiledHeader)
    endif()
endfunction()

# The debug build with its hundreds of test executables links the modules as shared libraries: linked
# statically, every test carried its own copy of the application and the build took tens of gigabytes and
# most of its time in the linker. Other builds link them statically into one executable.
if(TARSEL_BUILD_TESTS AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(TARSEL_MODULE_KIND SHARED)
else()
    set(TARSEL_MODULE_KIND STATIC)
endif()

# Adds the sources of a module folder (every .cpp/.h below it) to a static library; the sub-folders named
# after EXCLUDE are left to libraries of their own. The globs are read when CMake configures (scripts/build
# configures before every build): a globbed folder re-checked on every build would make a build with
# nothing to do still run two steps.
#
#   tarsel_add_module(<target> [EXCLUDE <folders>...])
function(tarsel_add_module target)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB_RECURSE _sources
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
    foreach(_folder IN LISTS ARG_EXCLUDE)
        list(FILTER _sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/")
    endforeach()
    add_library(${target} ${TARSEL_MODULE_KIND} ${_sources})
    tarsel_module(${target})
    # An installed program carries the modules when they are shared libraries (cmake/TarselInstall.cmake).
    set_property(GLOBAL APPEND PROPERTY TARSEL_MODULES ${target})
    if(TARSEL_MODULE_KIND STREQUAL "SHARED")
        # A module's calls to its own functions are bound when it is linked, not looked up by name in every
        # loaded library when a test starts: without it a test case spent a fifth of its time in the
        # dynamic loader, resolving the module's tens of thousands of calls to itself.
        target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
    endif()
endfunction()
