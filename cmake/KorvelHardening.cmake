# SPDX-License-Identifier: GPL-3.0-or-later
# The optimised builds (Release, RelWithDebInfo, MinSizeRel: the package, the test build, the
# benchmarks) are hardened as Debian hardens its packages' programs: stack protector,
# _FORTIFY_SOURCE, format-string checks, read-only relocations and immediate binding (the
# compiler makes position-independent executables by default there). The flags are the ones
# dpkg-buildflags adds for DEB_BUILD_MAINT_OPTIONS=hardening=+all, so a newer Debian's stronger
# set comes with it; where that tool is absent, the same set is written out here.
#
# The sanitizer and fuzz builds keep their own flags: _FORTIFY_SOURCE's checked copies hide
# accesses from AddressSanitizer, and a debug build has no optimisation for it to work with.
option(KORVEL_HARDENING "Build the optimised programs with Debian's hardening flags" ON)

# The flags of one variable (CPPFLAGS, CXXFLAGS, LDFLAGS) that hardening=+all adds over
# hardening=-all: the build type's own -g and -O2 and the reproducibility flags stay out.
function(korvel_hardening_flags variable out)
    foreach(choice plus minus)
        set(features "hardening=+all")
        if(choice STREQUAL "minus")
            set(features "hardening=-all")
        endif()
        execute_process(
            COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=${features}"
                    "${KORVEL_DPKG_BUILDFLAGS}" --get ${variable}
            OUTPUT_VARIABLE flags
            OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed (${status})")
        endif()
        separate_arguments(${choice} UNIX_COMMAND "${flags}")
    endforeach()
    list(REMOVE_ITEM plus ${minus})
    set(${out} "${plus}" PARENT_SCOPE)
endfunction()

if(KORVEL_HARDENING AND NOT KORVEL_SANITIZE AND NOT KORVEL_BUILD_FUZZ)
    find_program(KORVEL_DPKG_BUILDFLAGS dpkg-buildflags)
    if(KORVEL_DPKG_BUILDFLAGS)
        korvel_hardening_flags(CPPFLAGS _hardening_cpp)
        korvel_hardening_flags(CXXFLAGS _hardening_cxx)
        korvel_hardening_flags(LDFLAGS _hardening_link)
        set(_hardening_compile ${_hardening_cpp} ${_hardening_cxx})
        set(_hardening_source "dpkg-buildflags")
    else()
        set(_hardening_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                           -Werror=format-security)
        set(_hardening_link -Wl,-z,relro -Wl,-z,now)
        set(_hardening_source "the build files; dpkg-buildflags was not found")
        # Debian's compilers make position-independent executables without being asked; others
        # are asked here.
        include(CheckPIESupported)
        check_pie_supported()
        set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    endif()
    set(_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    add_compile_options("$<${_optimised}:${_hardening_compile}>")
    add_link_options("$<${_optimised}:${_hardening_link}>")
    string(JOIN " " _shown ${_hardening_compile} ${_hardening_link})
    message(STATUS "Hardening of the optimised builds (from ${_hardening_source}): ${_shown}")
endif()
