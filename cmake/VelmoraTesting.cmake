# How every test program of the project is made and registered.
#
#   velmora_add_test(<target>
#     SOURCES <files...>            sources of the test program
#     [LIBRARIES <targets...>]      linked besides GoogleTest's main
#     [RUN EACH | SERVER | WINE]    how ctest runs it:
#                                     EACH   one ctest test per test case (default)
#                                     SERVER the whole program beside the local test
#                                            server (tests/posix/run-native-test.sh)
#                                     WINE   the whole program under Wine with the
#                                            local test server (tests/wine/run-wine-test.sh)
#                                   SERVER and WINE programs report their counts of
#                                   passed, failed and skipped cases
#                                   (velmora_count_test_cases)
#     [NAME <ctest name>]           for SERVER and WINE (default: the target's name);
#                                   Wine tests of a 32-bit build get "-i386" appended;
#                                   for EACH, a prefix of the test cases' names
#     [ARGS <args...>]              passed to the program
#     [TIMEOUT <seconds>]
#     [ENVIRONMENT <VAR=value...>]
#     [MODULE]                      the program loads the test module (the module
#                                   with the limits the tests may lower), whose
#                                   path it finds in VELMORA_TEST_MODULE
#     [AUTH_SERVERS]                for SERVER and WINE: the runner also starts the
#                                   servers that ask for a password
#                                   (tests/server/auth-servers-lib.sh) and hands
#                                   their ports and logs on
#     [S3_SERVER]                   for SERVER and WINE: the runner also starts the
#                                   S3-compatible server with its buckets
#                                   (tests/server/s3-server-lib.sh)
#     [ZONE_SERVERS])               for SERVER and WINE: the runner also starts the
#                                   servers whose listings print their dates in a
#                                   zone of their own (tests/server/zone-servers-lib.sh)
#   Every test program links the limits the tests may lower
#   (tests/support/TestLimits.cpp).
include_guard(GLOBAL)
include(GoogleTest)

function(velmora_add_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MODULE;AUTH_SERVERS;S3_SERVER;ZONE_SERVERS" "RUN;NAME;TIMEOUT"
                        "SOURCES;LIBRARIES;ARGS;ENVIRONMENT")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "velmora_add_test(${target}): no SOURCES")
  endif()
  if(NOT arg_RUN)
    set(arg_RUN EACH)
  endif()
  set(prefix "")
  if(arg_NAME)
    set(prefix "${arg_NAME}.")
  else()
    set(arg_NAME ${target})
  endif()

  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE velmora_test_limits velmora_test_support ${arg_LIBRARIES}
                        GTest::gtest_main)
  if(arg_MODULE)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_MODULE="$<TARGET_FILE:velmora_test_module>")
    add_dependencies(${target} velmora_test_module)
  endif()

  if(arg_AUTH_SERVERS AND arg_RUN STREQUAL "EACH")
    message(FATAL_ERROR "velmora_add_test(${target}): AUTH_SERVERS needs RUN SERVER or RUN WINE")
  endif()
  if(arg_S3_SERVER AND arg_RUN STREQUAL "EACH")
    message(FATAL_ERROR "velmora_add_test(${target}): S3_SERVER needs RUN SERVER or RUN WINE")
  endif()
  if(arg_ZONE_SERVERS AND arg_RUN STREQUAL "EACH")
    message(FATAL_ERROR "velmora_add_test(${target}): ZONE_SERVERS needs RUN SERVER or RUN WINE")
  endif()

  if(arg_RUN STREQUAL "EACH")
    # Cases of a table are named by their name generators; the printed
    # parameter stays out of the test's name.
    set(properties "")
    if(arg_ENVIRONMENT)
      list(APPEND properties ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    if(arg_TIMEOUT)
      list(APPEND properties TIMEOUT ${arg_TIMEOUT})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}" NO_PRETTY_VALUES
                         EXTRA_ARGS ${arg_ARGS} PROPERTIES ${properties})
    return()
  elseif(arg_RUN STREQUAL "SERVER")
    set(runner ${PROJECT_SOURCE_DIR}/tests/posix/run-native-test.sh)
  elseif(arg_RUN STREQUAL "WINE")
    set(runner ${PROJECT_SOURCE_DIR}/tests/wine/run-wine-test.sh)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(APPEND arg_NAME "-i386")
    endif()
  else()
    message(FATAL_ERROR "velmora_add_test(${target}): RUN ${arg_RUN} is none of EACH, SERVER, WINE")
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${runner} $<TARGET_FILE:${target}> ${arg_ARGS})
  if(arg_TIMEOUT)
    set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
  velmora_count_test_cases(${arg_NAME})
  if(arg_AUTH_SERVERS)
    set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT "VELMORA_TEST_AUTH_SERVERS=1")
  endif()
  if(arg_S3_SERVER)
    set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT "VELMORA_TEST_S3_SERVER=1")
  endif()
  if(arg_ZONE_SERVERS)
    set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT "VELMORA_TEST_ZONE_SERVERS=1")
  endif()
  if(arg_ENVIRONMENT)
    set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
endfunction()

# ctest shows a whole test program as one test: its runner counts the
# program's passed, failed and skipped cases into one line of its output
# and into <build>/test-counts/<name>.txt, which scripts/test.sh prints.
function(velmora_count_test_cases name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "VELMORA_TEST_NAME=${name}" "VELMORA_TEST_COUNTS_DIR=${CMAKE_BINARY_DIR}/test-counts")
endfunction()
