# SPDX-License-Identifier: GPL-3.0-or-later
# A broad warning set for every target of ours; KORVEL_WERROR turns it into errors (CI does).
add_library(korvel_warnings INTERFACE)
target_compile_options(korvel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(KORVEL_WERROR)
    target_compile_options(korvel_warnings INTERFACE -Werror)
endif()
