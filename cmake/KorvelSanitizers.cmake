# SPDX-License-Identifier: GPL-3.0-or-later
# KORVEL_SANITIZE adds -fsanitize=<list> to every target. Configure stops with a clear message
# when the compiler cannot build and link a program with the requested sanitizers.
include(CheckCXXSourceCompiles)

if(KORVEL_SANITIZE)
    if(NOT KORVEL_SANITIZE MATCHES "^(address|undefined|address,undefined|undefined,address|thread)$")
        message(FATAL_ERROR
            "KORVEL_SANITIZE='${KORVEL_SANITIZE}' is not supported: use 'address,undefined' or 'thread'")
    endif()
    set(_flags -fsanitize=${KORVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    set(CMAKE_REQUIRED_FLAGS "-fsanitize=${KORVEL_SANITIZE}")
    set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=${KORVEL_SANITIZE}")
    check_cxx_source_compiles("int main() { return 0; }" KORVEL_SANITIZER_WORKS_${KORVEL_SANITIZE})
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT KORVEL_SANITIZER_WORKS_${KORVEL_SANITIZE})
        message(FATAL_ERROR
            "The compiler ${CMAKE_CXX_COMPILER} cannot build with -fsanitize=${KORVEL_SANITIZE}. "
            "Install its sanitizer runtime (for gcc: libasan8, libubsan1, libtsan2) or choose another compiler.")
    endif()
    add_compile_options(${_flags})
    add_link_options(-fsanitize=${KORVEL_SANITIZE})
endif()
