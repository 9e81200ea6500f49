# The engine: the per-sample edge engine, its block path with the builds of it, the filter
# design, and the saved-state block. Plain C++ without the framework, a library of its own that
# every format, the engine tests and the benchmarks link, so each of them runs exactly the shipped
# arithmetic and reads and writes exactly the same state.

set(TARVELL_ENGINE_HEADERS
    dsp_engine.h      # CDSP: the per-sample engine
    dsp_block.h       # the engine over a run of frames, bit for bit as frame by frame
    filter_design.h   # the three band-pass sections per block
    exponential.h     # e^x without the C library's errno wrapper
    float_compare.h   # the float comparison restored state depends on
    engine_builds.h   # the block path once per instruction set, chosen by name
    saved_state.h     # the saved-state block, written and read
    parameter_values.h) # what a parameter stores when a host sets it

add_library(tarvell_engine STATIC ${CMAKE_CURRENT_LIST_DIR}/engine_builds.cpp ${CMAKE_CURRENT_LIST_DIR}/saved_state.cpp)
# Included as "processor/dsp_engine.h" and so on.
target_include_directories(tarvell_engine PUBLIC ${PROJECT_SOURCE_DIR}/source)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/engine_builds.cpp ${CMAKE_CURRENT_LIST_DIR}/saved_state.cpp)
# Linked into shared plug-in binaries.
set_target_properties(tarvell_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The builds this binary carries: on x86-64 one for any processor and one with AVX2. A
# ThreadSanitizer build keeps only the one for any processor: a check of the threads needs one
# build, and that one runs on every machine.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT "thread" IN_LIST TARVELL_SANITIZERS)
    target_compile_definitions(tarvell_engine PUBLIC TARVELL_ENGINE_AVX2_BUILD=1)
endif()

# glibc's exp() wraps its implementation in errno bookkeeping that costs the engine about a
# tenth of its time; the implementation itself is exported as __exp_finite (see exponential.h).
# Used where it links, std::exp elsewhere.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
    #include <cmath>
    extern "C" double tarvellExpFinite(double) noexcept;
    __asm__(".symver tarvellExpFinite,__exp_finite@GLIBC_2.15");
    int main(int argc, char**) { return tarvellExpFinite(argc * 0.5) == std::exp(argc * 0.5) ? 0 : 1; }
]] TARVELL_HAVE_EXP_FINITE)
if(TARVELL_HAVE_EXP_FINITE)
    target_compile_definitions(tarvell_engine PUBLIC TARVELL_EXP_FINITE=1)
endif()

# The engine stays free of the framework: each header is compiled alone, with the engine's
# include path and definitions and nothing of the framework's, before the engine builds. A
# header that includes the framework, directly or through another header, stops the build.
# The parameter table is checked with it: format descriptions are generated from it.
set(_tarvell_alone_sources)
foreach(header IN LISTS TARVELL_ENGINE_HEADERS ITEMS parameters.h)
    get_filename_component(_stem ${header} NAME_WE)
    set(_source ${CMAKE_CURRENT_BINARY_DIR}/engine_alone/${_stem}.cpp)
    file(CONFIGURE OUTPUT ${_source} CONTENT "#include \"processor/${header}\"\n")
    list(APPEND _tarvell_alone_sources ${_source})
endforeach()
add_library(tarvell_engine_alone OBJECT ${_tarvell_alone_sources})
target_include_directories(tarvell_engine_alone PRIVATE $<TARGET_PROPERTY:tarvell_engine,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(tarvell_engine_alone PRIVATE $<TARGET_PROPERTY:tarvell_engine,INTERFACE_COMPILE_DEFINITIONS>)
tarvell_warnings(${_tarvell_alone_sources})
add_dependencies(tarvell_engine tarvell_engine_alone)
