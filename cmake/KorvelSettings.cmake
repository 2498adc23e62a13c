# SPDX-License-Identifier: GPL-3.0-or-later
# The program's fixed settings: cache variables written into a generated header. The program
# reads no file or environment for them. Defaults are the real services over https, the help
# page installed with the program and, for the maker's other pages, reserved .example addresses;
# the sandbox build points all of them at the local stand-in.
include(GNUInstallDirs)

set(KORVEL_GAME_SERVER "https://fight.pet.qq.com" CACHE STRING "Game server: scheme and host")
set(KORVEL_LOGIN_SERVER "https://ptlogin2.qq.com" CACHE STRING "QQ login server: scheme and host")
set(KORVEL_CAPTCHA_SERVER "https://captcha.qq.com" CACHE STRING "QQ captcha server: scheme and host")
set(KORVEL_LOGIN_RETURN "https://imgcache.qq.com/qzone/v5/loginsucc.html?para=izone"
    CACHE STRING "Address the login request names as its u1 parameter")
set(KORVEL_PTLOGIN_SERVER "https://ssl.ptlogin2.qq.com" CACHE STRING "QR-code login server: scheme and host")
set(KORVEL_CONNECT_SERVER "https://graph.qq.com" CACHE STRING "QQ Connect server: scheme and host")
set(KORVEL_WAP_SERVER "https://dld.qzapp.z.qq.com" CACHE STRING "The game's page a QQ Connect login returns to: scheme and host")
set(KORVEL_FORUM_ADDRESS "https://bbs.korvel.example" CACHE STRING "The maker's forum page")
# The help page is installed with the program (src/app/CMakeLists.txt); by default the dialog
# shows that copy, so that help works without any outside service.
string(REPLACE " " "%20" korvel_installed_help_page
    "file://${CMAKE_INSTALL_FULL_DATADIR}/korvel/help/index.html")
set(KORVEL_HELP_PAGE_ADDRESS "${korvel_installed_help_page}"
    CACHE STRING "Help page shown in the login dialog: an http, https or file:// address")
set(KORVEL_UPDATE_NOTICE_ADDRESSES
    "https://notice.korvel.example/update.html;https://update.korvel.example/update.txt"
    CACHE STRING "Update notice sources, in order (a CMake list)")
set(KORVEL_UPDATER_PUBLISHER "Korvel Software" CACHE STRING "Subject common name the updater's signer must carry")
set(KORVEL_UPDATER_TRUST_ANCHORS "${CMAKE_INSTALL_FULL_DATADIR}/korvel/updater-trust-anchors.pem"
    CACHE STRING "PEM file of the certificates an updater signature must chain to")
set(KORVEL_ANSI_CODE_PAGE "936" CACHE STRING "Code page of the game's 8-bit texts (936 is GBK)")

# Network limits: a request that takes longer, or a body that is larger, is a failed request.
set(KORVEL_CONNECT_TIMEOUT_MS "10000" CACHE STRING "Connect time-out of every request, in ms")
set(KORVEL_TRANSFER_TIMEOUT_MS "30000" CACHE STRING "Whole-transfer time-out of every request, in ms")
set(KORVEL_MAX_BODY_BYTES "8388608" CACHE STRING "Largest reply body accepted, in bytes")
# The longest the window waits for the update check at start-up; a check still running then
# goes on while the window is shown.
set(KORVEL_STARTUP_UPDATE_BUDGET_MS "3000" CACHE STRING
    "Longest wait for the update check before the window is shown, in ms")

# Where korvel-daily's message catalogues are installed; the build's own copies (for the tests)
# are in the build folder, which only a build with the tests looks at.
set(KORVEL_LOCALE_DIR "${CMAKE_INSTALL_FULL_LOCALEDIR}" CACHE STRING
    "Folder of the installed message catalogues")
set(KORVEL_BUILD_LOCALE_DIR "")
if(KORVEL_BUILD_TESTS)
    set(KORVEL_BUILD_LOCALE_DIR "${CMAKE_BINARY_DIR}/locale")
endif()

foreach(var KORVEL_ANSI_CODE_PAGE KORVEL_CONNECT_TIMEOUT_MS KORVEL_TRANSFER_TIMEOUT_MS KORVEL_MAX_BODY_BYTES
            KORVEL_STARTUP_UPDATE_BUDGET_MS)
    if(NOT "${${var}}" MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${var} must be a decimal number, not '${${var}}'")
    endif()
endforeach()

# Every text setting becomes a C++ string literal; a raw literal keeps quotes and backslashes as they are.
function(korvel_literal out value)
    set(${out} "R\"korvel(${value})korvel\"" PARENT_SCOPE)
endfunction()

foreach(var KORVEL_GAME_SERVER KORVEL_LOGIN_SERVER KORVEL_CAPTCHA_SERVER KORVEL_LOGIN_RETURN
            KORVEL_PTLOGIN_SERVER KORVEL_CONNECT_SERVER KORVEL_WAP_SERVER
            KORVEL_FORUM_ADDRESS KORVEL_HELP_PAGE_ADDRESS KORVEL_UPDATER_PUBLISHER
            KORVEL_UPDATER_TRUST_ANCHORS KORVEL_LOCALE_DIR KORVEL_BUILD_LOCALE_DIR)
    korvel_literal(${var}_LITERAL "${${var}}")
endforeach()
set(KORVEL_UPDATE_NOTICE_ADDRESSES_LITERAL "")
foreach(address IN LISTS KORVEL_UPDATE_NOTICE_ADDRESSES)
    korvel_literal(lit "${address}")
    string(APPEND KORVEL_UPDATE_NOTICE_ADDRESSES_LITERAL "    ${lit},\n")
endforeach()

list(LENGTH KORVEL_UPDATE_NOTICE_ADDRESSES KORVEL_UPDATE_NOTICE_COUNT)

# The product's title, in one place: the captions of the window and of the error boxes, and the
# ProductName of the version resources. Not a setting: every build carries the same.
set(KORVEL_PRODUCT_TITLE "KorvelQ宠大乐斗辅助")
# The updater's ProductName and OriginalFilename: the update check keeps a downloaded updater
# only when it carries both.
set(KORVEL_UPDATER_PRODUCT_NAME "Korvel AutoUpdate")
set(KORVEL_UPDATER_FILE_NAME "AutoUpdate.exe")

configure_file("${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in"
               "${CMAKE_BINARY_DIR}/generated/korvel/BuildSettings.h" @ONLY)
