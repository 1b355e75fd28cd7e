# Shared build helpers: warnings, sanitizers and the engine library.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1)
find_package(SDL2 REQUIRED)

add_library(vesk_options INTERFACE)
target_compile_options(vesk_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_include_directories(vesk_options INTERFACE ${CMAKE_SOURCE_DIR})
# Engine objects are freed through the sized operator delete, which clang
# before 19 (Debian's 14 among them) declares only with this switch.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(vesk_options INTERFACE -fsized-deallocation)
endif()
# The test build (sanitizers) takes no warning; the release build of `make run`
# still builds with a newer compiler's new warnings.
if(VESK_SANITIZE)
  target_compile_options(vesk_options INTERFACE -Werror)
endif()

# libFuzzer programs see only code built with coverage, and they link the
# whole engine: with VESK_LIBFUZZER every library is built with it and with
# the sanitizers, so the fuzzer is guided by the readers it feeds.
set(VESK_FUZZ_BUILD OFF)
if(VESK_LIBFUZZER)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(VESK_FUZZ_BUILD ON)
  else()
    message(WARNING "VESK_LIBFUZZER needs clang (CC=clang CXX=clang++): no libFuzzer programs are built")
  endif()
endif()
if(VESK_SANITIZE OR VESK_FUZZ_BUILD)
  target_compile_options(vesk_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(vesk_options INTERFACE -fsanitize=address,undefined)
endif()
if(VESK_SANITIZE)
  # Line tables only: the sanitizers' reports still name file and line, and
  # every compile of the test build is about a fifth shorter than with -g.
  target_compile_options(vesk_options INTERFACE -g1)
  # The test programs start over a thousand times a run (each test, each
  # child): linked at a fixed address, the loader has no millions of
  # relocations of the sanitized code to apply, which halves a start.
  target_link_options(vesk_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
# The test build links some twenty programs of the whole engine, over 200 MB
# each with the sanitizers: lld takes a third of ld's processor time for one,
# gold about half. The default linker stays where neither is installed.
include(CheckLinkerFlag)
foreach(linker lld gold)
  check_linker_flag(CXX -fuse-ld=${linker} VESK_HAVE_LINKER_${linker})
  if(VESK_HAVE_LINKER_${linker})
    target_link_options(vesk_options INTERFACE -fuse-ld=${linker})
    break()
  endif()
endforeach()
if(VESK_FUZZ_BUILD)
  # -O1 keeps the stacks readable and runs several times faster than none.
  target_compile_options(vesk_options INTERFACE -fsanitize=fuzzer-no-link -O1)
endif()

set_property(GLOBAL PROPERTY VESK_ENGINE_OBJECTS "")
set_property(GLOBAL PROPERTY VESK_ENGINE_LINKS "")

# vesk_subsystem(name LINKS libs...): an object library of every .cpp in the
# calling folder, added to the engine library.
function(vesk_subsystem name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PUBLIC vesk_options vesk_platform ${ARG_LINKS})
  set_property(GLOBAL APPEND PROPERTY VESK_ENGINE_OBJECTS ${name})
  set_property(GLOBAL APPEND PROPERTY VESK_ENGINE_LINKS ${ARG_LINKS})
endfunction()

function(vesk_finish_engine)
  get_property(objs GLOBAL PROPERTY VESK_ENGINE_OBJECTS)
  get_property(links GLOBAL PROPERTY VESK_ENGINE_LINKS)
  set(srcs "")
  foreach(o IN LISTS objs)
    list(APPEND srcs $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(vesk_engine STATIC ${srcs})
  target_link_libraries(vesk_engine PUBLIC vesk_options vesk_platform ${links})
endfunction()

# vesk_test_folder(name dir [ALONE]): one GoogleTest program of every
# *_test.cpp under dir, linked with the whole engine. ALONE: a program of one
# long test of the whole game, run as one test on an X server of its own.
function(vesk_test_folder name dir)
  cmake_parse_arguments(ARG "ALONE" "" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  if(NOT TARGET vesk_test_support)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
    list(FILTER support EXCLUDE REGEX "_test\\.cpp$")  # the support's own tests are a program
    # The support library also holds the programs' main (TestMain.cpp).
    add_library(vesk_test_support STATIC ${support})
    target_link_libraries(vesk_test_support PUBLIC vesk_app vesk_engine GTest::gtest)
    target_compile_definitions(vesk_test_support PRIVATE VESK_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                         VESK_TEST_GAME_DIR="${VESK_GAME_DIR}")
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE vesk_test_support vesk_engine GTest::gtest GTest::gmock)
  if(ARG_ALONE)
    # Each test on an X server of its own, where no other test's window can
    # take the keyboard's focus from the game's while its keys are typed, and
    # in an entry of its own, so each whole-game run keeps within the limit.
    foreach(source ${sources})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
      file(STRINGS ${source} heads REGEX "^TEST(_P|_F)?\\(")
      foreach(head ${heads})
        string(REGEX REPLACE "^TEST(_P|_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\).*" "\\2.\\3" test "${head}")
        add_test(NAME ${name}.${test}
                 COMMAND xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" $<TARGET_FILE:${name}>
                         --gtest_filter=*${test}*
                 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
        set_tests_properties(${name}.${test} PROPERTIES ENVIRONMENT "VESK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
      endforeach()
    endforeach()
    return()
  endif()
  vesk_test_entries(${name} "VESK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # A shard per ten sources keeps each shuffled run to a few minutes.
  list(LENGTH sources count)
  math(EXPR shards "(${count} + 9) / 10")
  vesk_test_in_one_process(${name} "VESK_SOURCE_DIR=${CMAKE_SOURCE_DIR}" SHARDS ${shards})
endfunction()

# vesk_test_entries(name environment): the program's ctest entries, listed
# by the program itself when ctest starts and it was built anew: one entry
# per source file for the tests that stay in the process, one per test that
# starts a child (tests/support/ChildTests.h). A run of the program costs
# more than most tests in it: over 1,400 entries of one test each spent most
# of the suite's time starting programs and checking them for leaks at exit.
function(vesk_test_entries name environment)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${name}>\")\n"
    "  if(NOT EXISTS \"${base}_entries.cmake\" OR\n"
    "     NOT \"${base}_entries.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${name}>\" OR\n"
    "     NOT \"${base}_entries.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"${base}_entries.cmake\" IS_NEWER_THAN \"${CMAKE_SOURCE_DIR}/cmake/VeskTestEntries.cmake\")\n"
    "    include(\"${CMAKE_SOURCE_DIR}/cmake/VeskTestEntries.cmake\")\n"
    "    vesk_write_test_entries(PROGRAM [==[$<TARGET_FILE:${name}>]==] NAME ${name}\n"
    "                            CMAKE [==[${CMAKE_COMMAND}]==]\n"
    "                            WORKING_DIR [==[${CMAKE_BINARY_DIR}]==] OUTPUT [==[${base}_entries.cmake]==]\n"
    "                            ENVIRONMENT [==[${environment}]==])\n"
    "  endif()\n"
    "  include(\"${base}_entries.cmake\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# vesk_test_in_one_process(name environment [SHARDS n]): the program's tests
# that start no child process once more in one process, twice over in a
# shuffled order, so a test that leans on another's leftovers (or leaves
# any) fails. The tests that start a child run in their own entries only
# (tests/support/ChildTests.h), so this cost does not grow with them.
# SHARDS splits the tests among n entries, each shuffled in one process.
function(vesk_test_in_one_process name environment)
  cmake_parse_arguments(ARG "" "SHARDS" "" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  foreach(index RANGE 1 ${ARG_SHARDS})
    set(entry ${name}.in_one_process)
    set(env ${environment})
    if(ARG_SHARDS GREATER 1)
      set(entry ${name}.in_one_process_${index}_of_${ARG_SHARDS})
      math(EXPR shard "${index} - 1")
      list(APPEND env GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
    endif()
    add_test(NAME ${entry} COMMAND ${name} --vesk_in_process_only --gtest_shuffle --gtest_repeat=2
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${env}")
  endforeach()
endfunction()

# vesk_fuzz_target(name): fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput.
# The test build replays fuzz/corpus/<name>/ and a short run of seeded random
# mutations of it as a ctest; with clang, the configure option
# VESK_LIBFUZZER=ON also builds a real libFuzzer program <name>_fuzzer (all
# of them are the target "fuzzers").
function(vesk_fuzz_target name)
  set(source ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  add_executable(${name}_replay ${source} ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
  set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name}_replay PRIVATE vesk_engine)
  add_test(NAME fuzz_replay_${name}
           COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} 3000
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(VESK_FUZZ_BUILD)
    add_executable(${name}_fuzzer ${source})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE vesk_engine)
    add_dependencies(fuzzers ${name}_fuzzer)
  endif()
endfunction()
