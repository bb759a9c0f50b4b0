# Run after each link of host_tests: one CTest test per GoogleTest suite,
# named host.<Suite>, so that the log has one short line per group of cases.
# The instantiation prefix of a parameterised suite (Candidates/...) is left
# out of the name; the filter runs every instantiation of the suite.
#   cmake -D TEST_EXECUTABLE=... -D OUTPUT=... -P host_test_suites.cmake
execute_process(
    COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result
    TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
        string(REGEX REPLACE ".*/" "" suite "${CMAKE_MATCH_1}")
        list(APPEND suites ${suite})
    endif()
endforeach()
list(REMOVE_DUPLICATES suites)
set(script "")
foreach(suite IN LISTS suites)
    string(APPEND script
        "add_test(host.${suite} \"${TEST_EXECUTABLE}\" \"--gtest_filter=${suite}.*:*/${suite}.*\")\n"
        "set_tests_properties(host.${suite} PROPERTIES LABELS host TIMEOUT 120)\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
