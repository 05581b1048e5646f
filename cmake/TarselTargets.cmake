# Shared target settings: warnings, include root and precompiled Qt headers.

set(TARSEL_QT_PCH
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QList>
    <QtCore/QHash> <QtCore/QDateTime> <QtCore/QUrl> <QtCore/QUuid> <QtCore/QPointer>
    <QtCore/QTimer> <QtCore/QLoggingCategory> <optional> <variant> <memory> <functional>
    <nlohmann/json.hpp>)

function(tarsel_module target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
    target_precompile_headers(${target} PRIVATE ${TARSEL_QT_PCH})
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
endfunction()
