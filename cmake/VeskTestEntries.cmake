# Run by ctest, from a test program's include file, when the program is newer
# than its list of entries: writes the add_test lines of the entries the
# program lists (--vesk_list_entries, tests/support/ChildTests.h).
function(vesk_write_test_entries)
  cmake_parse_arguments(ARG "" "PROGRAM;NAME;WORKING_DIR;OUTPUT;CMAKE" "ENVIRONMENT" ${ARGN})
  execute_process(COMMAND ${ARG_CMAKE} -E env ${ARG_ENVIRONMENT} ${ARG_PROGRAM} --vesk_list_entries
                  WORKING_DIRECTORY ${ARG_WORKING_DIR}
                  TIMEOUT 120
                  RESULT_VARIABLE result
                  OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAM} --vesk_list_entries failed (${result}):\n${output}\n${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${output}")
  set(content "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^vesk-entry ([^ ]+) ([^ ]+)$")
      continue()
    endif()
    set(entry "${ARG_NAME}.${CMAKE_MATCH_1}")
    set(filter "${CMAKE_MATCH_2}")
    string(APPEND content "add_test([==[${entry}]==] [==[${ARG_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
                          "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIR}]==]"
                          " ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
    # An entry of one test shows its skip; in an entry of several a skip
    # must not hide another test's failure.
    if(NOT filter MATCHES ":")
      string(APPEND content " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    endif()
    string(APPEND content ")\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAM} --vesk_list_entries listed no tests:\n${output}\n${errors}")
  endif()
  file(WRITE ${ARG_OUTPUT} "${content}")
endfunction()
