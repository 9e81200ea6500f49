# Saved state: the block format, hostile blocks, and save/restore racing the audio thread.
tarvell_add_test(state_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/state_block_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/state_format_test.cpp)

# Its own program so that the ThreadSanitizer stage builds nothing else.
tarvell_add_test(state_concurrency_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/state_concurrency_test.cpp)

# The built bundle through a plain dlopen VST3 host: state envelopes as hosts hand them over.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)
tarvell_add_host_test(state_envelope_tests ${CMAKE_CURRENT_LIST_DIR}/state_envelope_test.cpp state)

# With clang's sanitizers a shared object leaves the runtime to the executable that loads it,
# so the module must be allowed undefined sanitizer symbols.
if(TARVELL_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    get_target_property(_tarvell_vst3_link_options Tarvell_VST3 LINK_OPTIONS)
    if(_tarvell_vst3_link_options)
        list(REMOVE_ITEM _tarvell_vst3_link_options "-Wl,--no-undefined")
        set_target_properties(Tarvell_VST3 PROPERTIES LINK_OPTIONS "${_tarvell_vst3_link_options}")
    endif()
endif()

# libFuzzer target for the state reader (clang only; tools/test.sh builds it with the address
# and undefined-behaviour sanitizers and runs it for a minute).
option(TARVELL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TARVELL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TARVELL_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()

    # Coverage feedback from the reader and the framework's XML code it drives.
    target_compile_options(Tarvell PRIVATE -fsanitize=fuzzer-no-link)

    add_executable(state_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/state_fuzz.cpp)
    tarvell_use_shared_code(state_fuzz)
    target_compile_options(state_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(state_fuzz PRIVATE -fsanitize=fuzzer)
    tarvell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/state_fuzz.cpp)

    # Every checked-in seed, once: a quick regression check of all of them.
    add_test(NAME state_fuzz_seeds COMMAND state_fuzz -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/state_corpus)
    set_tests_properties(state_fuzz_seeds PROPERTIES LABELS fuzz)
endif()
