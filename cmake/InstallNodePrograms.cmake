# Run by `cmake --install` (cmake/TarselInstall.cmake sets TARSEL_SOURCE_DIR): installs the local server,
# the companion and the bridge as `npm run build` made them, into <prefix>/share/tarsel, with the manifest
# that makes their scripts modules and names their Node, and the Node packages they import: those that
# package-lock.json does not mark as development packages, without the files their build left behind.

set(_source "${TARSEL_SOURCE_DIR}")
set(_resources "${CMAKE_INSTALL_PREFIX}/share/tarsel")

foreach(_needed dist-server/index.js dist-companion/index.js bridge/host.mjs bridge/shared/fields.js)
    if(NOT EXISTS "${_source}/${_needed}")
        message(FATAL_ERROR "${_source}/${_needed} is missing: run `npm run build` in ${_source} before "
            "installing Tarsel.")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${_source}/node_modules")
    message(FATAL_ERROR "${_source}/node_modules is missing: run scripts/install-deps (or `npm ci`) in "
        "${_source} before installing Tarsel.")
endif()

# Source maps point into the checkout's TypeScript, which is not installed.
file(INSTALL "${_source}/dist-server/" DESTINATION "${_resources}/server" PATTERN "*.map" EXCLUDE)
file(INSTALL "${_source}/dist-companion/" DESTINATION "${_resources}/companion" PATTERN "*.map" EXCLUDE)
file(INSTALL "${_source}/bridge/host.mjs" DESTINATION "${_resources}/bridge")
# The request readers and reply writer the three programs share, compiled beside the bridge's script (the
# server and the companion carry theirs in their own folders).
file(INSTALL "${_source}/bridge/shared/" DESTINATION "${_resources}/bridge/shared")
# package.json beside the programs makes their ".js" files modules; the server's copy is also where the
# application reads the Node it needs ("engines").
file(INSTALL "${_source}/package.json" DESTINATION "${_resources}")
file(INSTALL "${_source}/package.json" DESTINATION "${_resources}/server")

# This system as Node names it in a package's "prebuilds" folder.
execute_process(COMMAND uname -m OUTPUT_VARIABLE _machine OUTPUT_STRIP_TRAILING_WHITESPACE)
if(_machine STREQUAL "x86_64")
    set(_node_platform linux-x64)
elseif(_machine STREQUAL "aarch64")
    set(_node_platform linux-arm64)
else()
    set(_node_platform "linux-${_machine}")
endif()

file(READ "${_source}/package-lock.json" _lock)
string(JSON _packages GET "${_lock}" packages)
string(JSON _count LENGTH "${_packages}")
math(EXPR _last "${_count} - 1")
set(_installed 0)
foreach(_index RANGE ${_last})
    string(JSON _path MEMBER "${_packages}" ${_index})
    # The project itself, and links to folders of the checkout.
    if(_path STREQUAL "" OR NOT _path MATCHES "^node_modules/")
        continue()
    endif()
    string(JSON _entry GET "${_packages}" "${_path}")
    string(JSON _dev ERROR_VARIABLE _no_dev GET "${_entry}" dev)
    string(JSON _optional ERROR_VARIABLE _no_optional GET "${_entry}" optional)
    if(_dev STREQUAL "ON")
        continue()
    endif()
    if(NOT IS_DIRECTORY "${_source}/${_path}")
        # An optional package for another system is not installed here.
        if(_optional STREQUAL "ON")
            continue()
        endif()
        message(FATAL_ERROR "${_source}/${_path} is missing: run scripts/install-deps (or `npm ci`) in "
            "${_source} before installing Tarsel.")
    endif()
    # Nested packages are entries of their own; a compiled add-on keeps only the add-on itself, and a
    # package with add-ons built for several systems only this system's.
    file(INSTALL "${_source}/${_path}/" DESTINATION "${_resources}/${_path}" USE_SOURCE_PERMISSIONS
        MESSAGE_NEVER
        PATTERN "node_modules" EXCLUDE
        REGEX "/prebuilds$" EXCLUDE
        REGEX "/build/(Makefile|[^/]*\\.mk|config\\.gypi|node_gyp_bins)$" EXCLUDE
        REGEX "/build/Release/(obj|obj\\.target|\\.deps|test_extension\\.node|[^/]*\\.a)$" EXCLUDE
        REGEX "/node_modules/better-sqlite3/(deps|src)$" EXCLUDE)
    if(IS_DIRECTORY "${_source}/${_path}/prebuilds/${_node_platform}")
        file(INSTALL "${_source}/${_path}/prebuilds/${_node_platform}" DESTINATION "${_resources}/${_path}/prebuilds"
            USE_SOURCE_PERMISSIONS MESSAGE_NEVER)
    endif()
    math(EXPR _installed "${_installed} + 1")
endforeach()
message(STATUS "Installed ${_installed} Node packages: ${_resources}/node_modules")
