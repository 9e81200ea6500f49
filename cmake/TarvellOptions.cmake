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
