# SPDX-License-Identifier: GPL-3.0-or-later
# korvel_add_version_resource(TARGET <executable> VERSION <a[.b[.c[.d]]]> PRODUCT_NAME <text>
#                             [FILE_DESCRIPTION <text>] [COMPANY_NAME <text>]
#                             [LEGAL_COPYRIGHT <text>] [ORIGINAL_FILENAME <text>])
#
# Gives an executable its version resource: the version-information structure Windows keeps in
# a PE file's resources, here placed in the ELF section "korvel_version", where
# GetVersionInfoValue (src/update/Updateexe.h) reads it back. The structure holds the fixed file
# information built from VERSION, the translation 0804/03a8 (Chinese, code page 936) and a
# string table with FileVersion and ProductVersion (VERSION as written), ProductName and the
# optional texts given; OriginalFilename is the executable's file name unless given (the updater
# installs only a file whose ProductName and OriginalFilename match the installed one's). Texts
# are UTF-8 in the CMake files and UTF-16 in the structure.
#
# The bytes are built by the compiler from a small generated source (see
# src/update/VersionInfoWriter.h), which is rewritten only when an argument changes. The array
# is marked used and retain, so neither --gc-sections nor strip removes it.

# The folder that holds update/VersionInfoWriter.h, taken when this file is included.
set(KORVEL_VERSION_RESOURCE_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/../src")
cmake_path(NORMAL_PATH KORVEL_VERSION_RESOURCE_INCLUDE)
set(KORVEL_VERSION_RESOURCE_INCLUDE "${KORVEL_VERSION_RESOURCE_INCLUDE}"
    CACHE INTERNAL "Include folder of the version resource writer")

function(_korvel_version_text_literal out key value)
    if(value MATCHES "\\)korvel\"")
        message(FATAL_ERROR "korvel_add_version_resource: ${key} must not contain ')korvel\"'")
    endif()
    set(${out} "{u\"${key}\", uR\"korvel(${value})korvel\"}" PARENT_SCOPE)
endfunction()

function(korvel_add_version_resource)
    set(texts PRODUCT_NAME FILE_DESCRIPTION COMPANY_NAME LEGAL_COPYRIGHT ORIGINAL_FILENAME)
    cmake_parse_arguments(ARG "" "TARGET;VERSION;${texts}" "" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "korvel_add_version_resource: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    foreach(required TARGET VERSION PRODUCT_NAME)
        if(NOT DEFINED ARG_${required} OR "${ARG_${required}}" STREQUAL "")
            message(FATAL_ERROR "korvel_add_version_resource: ${required} is required")
        endif()
    endforeach()
    if(NOT TARGET "${ARG_TARGET}")
        message(FATAL_ERROR "korvel_add_version_resource: '${ARG_TARGET}' is not a target")
    endif()
    get_target_property(type "${ARG_TARGET}" TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
        # In a static library the array would be left out of any executable that names none
        # of its symbols.
        message(FATAL_ERROR "korvel_add_version_resource: '${ARG_TARGET}' is not an executable")
    endif()

    if(NOT DEFINED ARG_ORIGINAL_FILENAME OR "${ARG_ORIGINAL_FILENAME}" STREQUAL "")
        get_target_property(ARG_ORIGINAL_FILENAME "${ARG_TARGET}" OUTPUT_NAME)
        if(NOT ARG_ORIGINAL_FILENAME)
            set(ARG_ORIGINAL_FILENAME "${ARG_TARGET}")
        endif()
    endif()

    # The fixed file information holds four 16-bit numbers; missing ones are 0.
    if(NOT ARG_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
        message(FATAL_ERROR
            "korvel_add_version_resource: VERSION '${ARG_VERSION}' is not one to four numbers")
    endif()
    string(REPLACE "." ";" numbers "${ARG_VERSION}")
    list(LENGTH numbers count)
    while(count LESS 4)
        list(APPEND numbers 0)
        math(EXPR count "${count} + 1")
    endwhile()
    foreach(number IN LISTS numbers)
        if(number GREATER 65535)
            message(FATAL_ERROR
                "korvel_add_version_resource: each number of VERSION '${ARG_VERSION}' must be at most 65535")
        endif()
        math(EXPR number "${number}") # drops leading zeros, which C++ would read as octal
        list(APPEND parts "${number}")
    endforeach()
    list(JOIN parts ", " numbers)

    _korvel_version_text_literal(line FileVersion "${ARG_VERSION}")
    set(strings "    ${line},\n")
    _korvel_version_text_literal(line ProductVersion "${ARG_VERSION}")
    string(APPEND strings "    ${line},\n")
    foreach(text IN ITEMS PRODUCT_NAME FILE_DESCRIPTION COMPANY_NAME LEGAL_COPYRIGHT ORIGINAL_FILENAME)
        if(DEFINED ARG_${text} AND NOT "${ARG_${text}}" STREQUAL "")
            # PRODUCT_NAME -> ProductName
            string(TOLOWER "${text}" words)
            string(REPLACE "_" ";" words "${words}")
            set(key "")
            foreach(word IN LISTS words)
                string(SUBSTRING "${word}" 0 1 first)
                string(SUBSTRING "${word}" 1 -1 rest)
                string(TOUPPER "${first}" first)
                string(APPEND key "${first}${rest}")
            endforeach()
            _korvel_version_text_literal(line "${key}" "${ARG_${text}}")
            string(APPEND strings "    ${line},\n")
        endif()
    endforeach()

    set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_version_resource.cpp")
    file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT [=[
// Generated by korvel_add_version_resource for the target @ARG_TARGET@; edit its arguments instead.
#include "update/VersionInfoWriter.h"

namespace {

constexpr KorvelSoft::Version::VersionString Strings[] = {
@strings@};

constexpr KorvelSoft::Version::VersionResource Resource{
    {@numbers@}, {@numbers@}, 0x0804, 0x03A8, Strings};

constexpr std::size_t Size = KorvelSoft::Version::WriteVersionInfo(Resource, nullptr);

// Found by GetVersionInfoValue through the section name; "used" keeps the compiler from
// dropping it and "retain" keeps the linker's --gc-sections from doing so.
__attribute__((used, retain, section("korvel_version"), aligned(4))) constexpr std::array<
    std::uint8_t, Size> VersionInfo = KorvelSoft::Version::BuildVersionInfo<Size>(Resource);

} // namespace
]=])
    target_sources("${ARG_TARGET}" PRIVATE "${output}")
    # The structure is built by constexpr code that needs C++20.
    target_compile_features("${ARG_TARGET}" PRIVATE cxx_std_20)
    set_property(SOURCE "${output}" APPEND PROPERTY INCLUDE_DIRECTORIES
        "${KORVEL_VERSION_RESOURCE_INCLUDE}")
endfunction()
