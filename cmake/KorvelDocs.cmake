# SPDX-License-Identifier: GPL-3.0-or-later
# What the package documents for Debian: the copyright file, the compressed changelog, the
# players' README, and a manual page for each program made from the program's own --help by
# help2man, so that the pages say what the programs do in the version built.
include(GNUInstallDirs)

set(docs_out "${PROJECT_BINARY_DIR}/docs")
file(MAKE_DIRECTORY "${docs_out}")

install(FILES "${PROJECT_SOURCE_DIR}/dist/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/dist/README.players" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        RENAME README)

# gzip -n leaves out the name and time, so that the same changelog makes the same bytes.
add_custom_command(
    OUTPUT "${docs_out}/changelog.gz"
    COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/CHANGELOG" > "${docs_out}/changelog.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG"
    COMMENT "Compressing the changelog"
    VERBATIM)
add_custom_target(korvel_changelog ALL DEPENDS "${docs_out}/changelog.gz")
install(FILES "${docs_out}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The lintian overrides: tags that are deliberate choices, each with its reason in the file.
install(FILES "${PROJECT_SOURCE_DIR}/dist/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME korvel)

find_program(KORVEL_HELP2MAN help2man)
if(NOT KORVEL_HELP2MAN)
    message(WARNING "help2man was not found: the manual pages are not made "
                    "(scripts/packages.txt lists it)")
    return()
endif()

# korvel_add_manual_page(TARGET program NAME "what it is, for the NAME section")
function(korvel_add_manual_page)
    cmake_parse_arguments(page "" "TARGET;NAME" "" ${ARGN})
    if(NOT TARGET ${page_TARGET})
        return() # a build without that program (the window, without the GUI)
    endif()
    set(page_file "${docs_out}/${page_TARGET}.1")
    # The window's --help needs no display: it prints before the application object exists.
    add_custom_command(
        OUTPUT "${page_file}.gz"
        COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 LANG=C.UTF-8
            "${KORVEL_HELP2MAN}" --no-info --locale=C.UTF-8 --section=1 --name=${page_NAME}
            --version-string=${PROJECT_VERSION} --source=Korvel
            --output=${page_file} $<TARGET_FILE:${page_TARGET}>
        COMMAND gzip -9nf "${page_file}"
        DEPENDS ${page_TARGET}
        COMMENT "Making the manual page of ${page_TARGET}"
        VERBATIM)
    add_custom_target(${page_TARGET}_manual_page ALL DEPENDS "${page_file}.gz")
    install(FILES "${page_file}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()

# The names stay ASCII: help2man takes its own arguments as bytes of another code.
korvel_add_manual_page(TARGET korvel NAME "assistant for the QQ pet-fighting browser game")
korvel_add_manual_page(TARGET korvel-daily
    NAME "daily round of every saved account of the game, without a window")
korvel_add_manual_page(TARGET korvel-update NAME "updater of the korvel programs")
korvel_add_manual_page(TARGET korvel-verify
    NAME "check the code signature of an updater or program file")
