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

# Adds the sources of a module folder (every .cpp/.h below it) to a static library; the sub-folders named
# after EXCLUDE are left to libraries of their own.
#
#   tarsel_add_module(<target> [EXCLUDE <folders>...])
function(tarsel_add_module target)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
    foreach(_folder IN LISTS ARG_EXCLUDE)
        list(FILTER _sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/")
    endforeach()
    add_library(${target} STATIC ${_sources})
    tarsel_module(${target})
endfunction()
