# What `cmake --install <build> --prefix <prefix>` puts under a prefix, and the Debian package made from it
# (`scripts/package`, CPack's DEB generator). The program finds its neighbours from its own folder
# ("<prefix>/bin"), so the layout below is fixed, whatever GNUInstallDirs would name:
#   bin/tarsel                              the application
#   lib/tarsel/                             the web bot module, and in a build with shared modules, those
#   share/tarsel/                           the local server, companion and bridge (Node programs), their
#                                           manifests and the Node packages they import at run time
#   share/applications/, share/metainfo/    the desktop entry (Exec: the installed binary) and AppStream data
#   share/icons/hicolor/, share/man/man1/   the mascot icons and the manual page
# The Node programs are built by `npm run build` and their packages installed by `npm ci` (both outside
# CMake): installing stops with what is missing when they are not there.

set(_tarsel_app_id com.tarsel.TarselMac)
# Installing takes what was built; it does not build everything first (scripts/package builds what the
# application needs).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The application, installed as "tarsel". Modules built as shared libraries sit in the private folder.
get_property(_tarsel_modules GLOBAL PROPERTY TARSEL_MODULES)
if(TARSEL_MODULE_KIND STREQUAL "SHARED")
    set_target_properties(TarselMac PROPERTIES INSTALL_RPATH "$ORIGIN/../${TARSEL_INSTALL_PRIVATE_LIBDIR}")
    set_target_properties(${_tarsel_modules} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${_tarsel_modules} LIBRARY DESTINATION ${TARSEL_INSTALL_PRIVATE_LIBDIR})
endif()
install(TARGETS TarselMac RUNTIME DESTINATION bin)
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:TarselMac>\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tarsel\")")
install(TARGETS TarselMacWebBotModule LIBRARY DESTINATION ${TARSEL_INSTALL_PRIVATE_LIBDIR})

# The Node programs with their run-time packages, and the desktop entry naming the installed binary.
install(CODE "set(TARSEL_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(TARSEL_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
    set(TARSEL_APP_ID \"${_tarsel_app_id}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallNodePrograms.cmake\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/linux/icons/hicolor DESTINATION share/icons)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${_tarsel_app_id}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tarsel.1 DESTINATION share/man/man1)

# The Debian package. Its Node must be the one the SQLite add-on of node_modules was compiled for (npm
# compiles it against the Node that runs `npm ci`): another major version refuses to load it, so the package
# asks for that major release, found when CMake configures.
find_program(TARSEL_NODE_FOR_PACKAGE node)
set(_tarsel_node_major "")
if(TARSEL_NODE_FOR_PACKAGE)
    execute_process(COMMAND ${TARSEL_NODE_FOR_PACKAGE} -p "process.versions.node.split('.')[0]"
        OUTPUT_VARIABLE _tarsel_node_major OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT _tarsel_node_major MATCHES "^[0-9]+$")
    set(_tarsel_node_major 20)
endif()
math(EXPR _tarsel_node_next "${_tarsel_node_major} + 1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarsel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarsel")
set(CPACK_PACKAGE_CONTACT "Tarsel developers <developers@tarsel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AI teammates on your desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarsel is a desktop client for a service of AI teammates. It signs in to an account server, or to a\n"
    "local server that it runs itself under Node, talks to teammates and rooms by text and voice, and\n"
    "answers their requests to approve tool use.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install step sees the real prefix (/usr), so the desktop entry names /usr/bin/tarsel.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/src/TarselMac ${CMAKE_BINARY_DIR}/src/TarselMacCore ${CMAKE_BINARY_DIR}/src/Platform
    ${CMAKE_BINARY_DIR}/src/ZuzodozizOrir ${CMAKE_BINARY_DIR}/src/GlassIntroKit)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs (>= ${_tarsel_node_major}), nodejs (<< ${_tarsel_node_next})")
# Secrets need a Secret Service; the browser previews a headless Chromium; desktops open links with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium")
include(CPack)
