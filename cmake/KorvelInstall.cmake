# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` lays out, under the GNU directories of the install prefix, and the
# Debian package CPack makes of it (scripts/package.sh builds it with the prefix /usr).
include(GNUInstallDirs)

set(KORVEL_RELEASE_DATE "2026-12-16" CACHE STRING "Date of this version, for the AppStream metainfo")
set(KORVEL_UPDATER_ANCHORS_SOURCE "${PROJECT_SOURCE_DIR}/dist/updater-trust-anchors.pem"
    CACHE FILEPATH "PEM file installed as the updater trust anchors (the maker's own authority)")

# The programs install themselves (src/app, src/daily, src/tools), the help page with the window
# (src/app), the timer's units too (systemd/).

# The desktop menu's entry, its icon at the usual sizes, and the AppStream description.
set(dist "${PROJECT_SOURCE_DIR}/dist")
install(FILES "${dist}/korvel.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${dist}/icons/korvel.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size 16 24 32 48 64 128 256)
    install(FILES "${dist}/icons/korvel-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME korvel.png)
endforeach()
configure_file("${dist}/example.korvel.Korvel.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/dist/example.korvel.Korvel.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/dist/example.korvel.Korvel.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# korvel-daily's completion, where bash-completion looks for it when the command is first typed;
# its option and task names are the built program's own.
set(KORVEL_DAILY_COMPLETION "${PROJECT_BINARY_DIR}/dist/completion/korvel-daily")
add_custom_command(
    OUTPUT "${KORVEL_DAILY_COMPLETION}"
    COMMAND "${CMAKE_COMMAND}" -DPROGRAM=$<TARGET_FILE:korvel-daily>
        "-DTEMPLATE=${dist}/completion/korvel-daily.in" "-DOUTPUT=${KORVEL_DAILY_COMPLETION}"
        -P "${PROJECT_SOURCE_DIR}/cmake/MakeCompletion.cmake"
    DEPENDS korvel-daily "${dist}/completion/korvel-daily.in"
        "${PROJECT_SOURCE_DIR}/cmake/MakeCompletion.cmake"
    COMMENT "Making korvel-daily's bash completion"
    VERBATIM)
add_custom_target(korvel_daily_completion ALL DEPENDS "${KORVEL_DAILY_COMPLETION}")
install(FILES "${KORVEL_DAILY_COMPLETION}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

# The trust anchors go where the program looks for them: the setting's path, which is below the
# prefix unless it was set elsewhere on purpose.
get_filename_component(anchors_dir "${KORVEL_UPDATER_TRUST_ANCHORS}" DIRECTORY)
get_filename_component(anchors_name "${KORVEL_UPDATER_TRUST_ANCHORS}" NAME)
cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${anchors_dir}" NORMALIZE anchors_below_prefix)
if(anchors_below_prefix)
    file(RELATIVE_PATH anchors_dir "${CMAKE_INSTALL_PREFIX}" "${anchors_dir}")
endif()
install(FILES "${KORVEL_UPDATER_ANCHORS_SOURCE}" DESTINATION "${anchors_dir}"
        RENAME "${anchors_name}")

# The Debian package: its version is the program's FileVersion (the project's version), its
# dependencies are those of the binaries (dpkg-shlibdeps) plus what they load at run time
# without linking it: Qt's platform plugins, Qt's own Chinese texts (the standard buttons) and
# the fonts of the forms (the Tahoma-metric font the layout is measured in, and the CJK font for
# the Chinese texts).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "korvel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Korvel Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Assistant for the browser game Q宠大乐斗")
# The long description: lines within 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A desktop assistant for the browser game Q宠大乐斗, played with a QQ account.\n"
    "It logs in through QQ's web login, shows the pet, the master, the apprentices,\n"
    "the friends and the guild, and runs the game's free daily routine with a work\n"
    "log: fights, the daily gifts, the apprentices' experience and stamina potions.\n"
    "It never spends the game's paid currency.\n"
    "\n"
    "korvel-daily runs the same routine for every saved account without a window,\n"
    "from a terminal or the system's timer.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
# Section "utils": the package holds a tool for a game, not a game.
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvel Software <support@korvel.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.korvel.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-cjk, fonts-wine")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libnotify-bin")
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/packages")
include(CPack)
