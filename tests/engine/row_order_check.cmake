# The parameter table with two of its rows swapped must not compile, for the row order alone; the
# table as it is must. Reads the real header, so the check follows the table as it changes.
#
#   cmake -DCOMPILER=<c++> -DSOURCE_DIR=<source/> -DWORK_DIR=<scratch folder> -P row_order_check.cmake

file(READ "${SOURCE_DIR}/processor/parameters.h" table)
# The rows: one line each, opening with the role it names.
string(REGEX MATCHALL "\n    {row::[^\n]*" rows "${table}")
list(LENGTH rows row_count)
if(row_count LESS 2)
    message(FATAL_ERROR "found ${row_count} rows in ${SOURCE_DIR}/processor/parameters.h; the check needs two")
endif()
# The first two rows: the two switches, which the check of each role's kind alone let pass.
list(GET rows 0 first)
list(GET rows 1 second)
string(REPLACE "${first}" "\n@FIRST_ROW@" swapped "${table}")
string(REPLACE "${second}" "${first}" swapped "${swapped}")
string(REPLACE "\n@FIRST_ROW@" "${second}" swapped "${swapped}")
if(swapped STREQUAL table)
    message(FATAL_ERROR "swapping the first two rows changed nothing")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/as_is/processor/parameters.h" "${table}")
file(WRITE "${WORK_DIR}/swapped/processor/parameters.h" "${swapped}")
file(WRITE "${WORK_DIR}/use.cpp" "#include \"processor/parameters.h\"\nint main() { return tarvell::parameterCount; }\n")

foreach(variant as_is swapped)
    execute_process(
        COMMAND "${COMPILER}" -std=c++17 -fsyntax-only -I "${WORK_DIR}/${variant}" "${WORK_DIR}/use.cpp"
        RESULT_VARIABLE result_${variant}
        OUTPUT_VARIABLE output_${variant}
        ERROR_VARIABLE output_${variant})
endforeach()

if(NOT result_as_is EQUAL 0)
    message(FATAL_ERROR "the table as it is does not compile:\n${output_as_is}")
endif()
if(result_swapped EQUAL 0)
    message(FATAL_ERROR "the table with its first two rows swapped compiles")
endif()
if(NOT output_swapped MATCHES "not in the order of their roles")
    message(FATAL_ERROR "the swapped table fails for another reason than the row order:\n${output_swapped}")
endif()
message(STATUS "the swapped table stops the build: ${output_swapped}")
