# Run by `cmake --install` (cmake/TarselInstall.cmake sets TARSEL_SOURCE_DIR, TARSEL_BINARY_DIR and
# TARSEL_APP_ID): the desktop entry of packaging/linux, whose Exec names the binary installed under this very
# prefix, so that a desktop and a browser start the installed application with the URLs of its two schemes.

set(_binary "${CMAKE_INSTALL_PREFIX}/bin/tarsel")
if(_binary MATCHES "[\n\r]")
    message(FATAL_ERROR "The install prefix holds a line break; a desktop entry cannot name it.")
endif()
# One argument of Exec: quoted where it holds anything but plain path characters, with '"', '`', '$' and
# '\' escaped inside the quotes; '%' doubled (field codes); then the whole value escaped once more as a
# string value ('\' twice).
set(_argument "${_binary}")
string(REPLACE "%" "%%" _argument "${_argument}")
if(NOT _argument MATCHES "^[A-Za-z0-9/._+%-]+$")
    string(REPLACE "\\" "\\\\" _argument "${_argument}")
    string(REPLACE "\"" "\\\"" _argument "${_argument}")
    string(REPLACE "`" "\\`" _argument "${_argument}")
    string(REPLACE "$" "\\$" _argument "${_argument}")
    set(_argument "\"${_argument}\"")
    string(REPLACE "\\" "\\\\" _argument "${_argument}")
endif()

file(READ "${TARSEL_SOURCE_DIR}/packaging/linux/${TARSEL_APP_ID}.desktop.in" _entry)
string(REPLACE "@EXEC@" "${_argument}" _entry "${_entry}")
string(MD5 _name "${CMAKE_INSTALL_PREFIX}")
set(_made "${TARSEL_BINARY_DIR}/desktop-entry-${_name}/${TARSEL_APP_ID}.desktop")
file(WRITE "${_made}" "${_entry}")
file(INSTALL "${_made}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
