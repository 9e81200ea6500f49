# Build options and the flags shared by every target of ours.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

option(TARVELL_BUILD_TESTS "Build the test programs" ON)
option(TARVELL_BUILD_BENCHMARKS "Build the benchmarks" ON)
set(TARVELL_SANITIZERS "" CACHE STRING "Sanitizers for every target: empty, 'address;undefined' or 'thread'")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

if(TARVELL_SANITIZERS)
    list(JOIN TARVELL_SANITIZERS "," _tarvell_san)
    add_compile_options(-fsanitize=${_tarvell_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_tarvell_san})
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GNU-unique symbols make a shared object undeletable: dlclose would never unmap the plug-in.
    add_compile_options(-fno-gnu-unique)
endif()

# Nothing of ours is exported from the plug-in beyond its entry points.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# tarvell_export_only(<target> <symbol>...): the target's dynamic symbol table holds these
# symbols and nothing else. Hidden visibility alone leaves the standard library's template
# instances exported (its headers declare them visible); a linker version script localises them.
function(tarvell_export_only target)
    if(NOT ARGN)
        message(FATAL_ERROR "tarvell_export_only(${target}): no symbol to export")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/exports/${target}.map")
    list(JOIN ARGN ";\n        " symbols)
    file(CONFIGURE OUTPUT "${script}" CONTENT "{\n    global:\n        ${symbols};\n    local:\n        *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()

# Debian's hardening: stack protector, fortified C library calls, read-only relocations bound at
# load time, and the source folder mapped out of the binaries. Flags given by the user (CFLAGS,
# CXXFLAGS and LDFLAGS, or the CMAKE_*_FLAGS variables: dpkg-buildpackage gives them) are used as
# they are, and then nothing is added. Fortify needs optimisation, and the sanitizer builds bring
# checks of their own, so the default is on for optimised builds without sanitizers.
if(NOT DEFINED CACHE{TARVELL_HARDENING})
    string(STRIP "${CMAKE_C_FLAGS}${CMAKE_CXX_FLAGS}${CMAKE_EXE_LINKER_FLAGS}${CMAKE_SHARED_LINKER_FLAGS}${CMAKE_MODULE_LINKER_FLAGS}" _tarvell_user_flags)
    set(_tarvell_hardening OFF)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT _tarvell_user_flags AND NOT TARVELL_SANITIZERS
       AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
        set(_tarvell_hardening ON)
    endif()
endif()
option(TARVELL_HARDENING "Build with Debian's hardening flags (dpkg-buildflags, hardening=+all)" ${_tarvell_hardening})

if(TARVELL_HARDENING)
    # Debian's own set where dpkg-buildflags is there to ask (the build type chooses optimisation
    # and debug information); elsewhere the same flags as Debian 12 gives.
    find_program(TARVELL_DPKG_BUILDFLAGS dpkg-buildflags)
    mark_as_advanced(TARVELL_DPKG_BUILDFLAGS)
    if(TARVELL_DPKG_BUILDFLAGS)
        foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                        ${TARVELL_DPKG_BUILDFLAGS} --get ${kind}
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
            separate_arguments(_tarvell_${kind} UNIX_COMMAND "${flags}")
        endforeach()
        list(FILTER _tarvell_CXXFLAGS EXCLUDE REGEX "^-(g|O[0-9a-z]*)$")
    else()
        set(_tarvell_CPPFLAGS -D_FORTIFY_SOURCE=2)
        set(_tarvell_CXXFLAGS "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." -fstack-protector-strong -Wformat
            -Werror=format-security)
        set(_tarvell_LDFLAGS -Wl,-z,relro -Wl,-z,now)
    endif()
    # -Wdate-time would flag the framework's own compile date (juce::Time::getCompilationDate);
    # it is fixed by SOURCE_DATE_EPOCH where a build must be reproducible.
    list(FILTER _tarvell_CPPFLAGS EXCLUDE REGEX "^-Wdate-time$")
    add_compile_options(${_tarvell_CPPFLAGS} ${_tarvell_CXXFLAGS})
    add_link_options(${_tarvell_LDFLAGS})
    list(JOIN _tarvell_CPPFLAGS " " _tarvell_shown)
    list(JOIN _tarvell_CXXFLAGS " " _tarvell_shown_cxx)
    list(JOIN _tarvell_LDFLAGS " " _tarvell_shown_ld)
    message(STATUS "Hardening: ${_tarvell_shown} ${_tarvell_shown_cxx}; linking ${_tarvell_shown_ld}")
endif()

# Bit-exact double arithmetic: no fused multiply-adds that change rounding between builds.
add_compile_options(-ffp-contract=off)

# Warnings for our own sources only; framework sources compiled into the same targets keep theirs.
set(TARVELL_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion -Wsign-conversion)

function(tarvell_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${TARVELL_WARNING_FLAGS}")
endfunction()

# Lets a test, tool or benchmark use the plug-in's shared code exactly as the plug-in does:
# same module headers and definitions, same compiled library.
function(tarvell_use_shared_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Tarvell,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Tarvell,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Tarvell)
endfunction()
