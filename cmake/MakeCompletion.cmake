# SPDX-License-Identifier: GPL-3.0-or-later
# Writes korvel-daily's bash completion from its template with the program's own option and
# task names and the kinds of notice channel (one a line from --list-options, --list-tasks and
# --list-kinds, joined by spaces).
#   cmake -DPROGRAM=korvel-daily -DTEMPLATE=in -DOUTPUT=out -P MakeCompletion.cmake
foreach(list options tasks kinds)
    execute_process(COMMAND "${PROGRAM}" --list-${list} OUTPUT_VARIABLE names
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} --list-${list} failed: ${status}")
    endif()
    string(STRIP "${names}" names)
    string(REPLACE "\n" " " names "${names}")
    string(TOUPPER "${list}" upper)
    set(KORVEL_DAILY_${upper} "${names}")
endforeach()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
