# One helper per kind of target: each sets the language standard, warnings and dependencies.
#
#   zel_add_library(NAME <name> [SHARED|STATIC|INTERFACE] [QT] SOURCES ... [PUBLIC ...] [PRIVATE ...]
#                   [INCLUDES ...] [OUTPUT_NAME <file name>])
#   zel_add_plugin(NAME <name> [QT] SOURCES ... [LIBS ...])          framework plug-in, lib/plugins/libdax/
#   zel_add_program(NAME <name> [QT] SOURCES ... [LIBS ...])         program, bin/
#   zel_add_test(NAME <name> [QT] [SANITIZE] [OWN_PROCESS] SOURCES ... [LIBS ...] [ENV k=v ...] [TIMEOUT s]
#                [LABELS ...] [LOCK name] [PROCESSORS n] [PREFIX text])
#                SANITIZE also runs the test in the sanitizer build (label "sanitize"); the label "tsan" puts
#                it in the ThreadSanitizer pass (target zel_tsan_tests); tests sharing
#                a LOCK name never run at the same time; a test with PROCESSORS n takes n of ctest's -j slots
#                (the real-time end-to-end tests, whose recorders must not wait for a processor);
#                PREFIX goes before every discovered test's name.
#                Each case is a test of its own, except in the sanitizer trees, where the program is one
#                test (OWN_PROCESS: there too a case per process); TIMEOUT is a case's (default 300 s).
#   zel_add_bench(NAME <name> [QT] SOURCES ... [LIBS ...])           Google Benchmark program, bin/
#   zel_add_test_support(NAME <name> [QT] SOURCES ... [LIBS ...])    helpers several tests share, compiled
#                once: list $<TARGET_OBJECTS:<name>> among a test's SOURCES
#   zel_add_bench_smoke(<program> [args ...])  its one short run in CI: the test bench.<program>
#   zel_test_cost(<test> ...)       the COST of cmake/test-costs.txt on tests made by a plain add_test
#
# Every test named in cmake/test-costs.txt gets its seconds as its COST, so ctest starts the slowest first.
#   zel_add_fuzzer(NAME <name> [QT] SOURCES ... [LIBS ...] [CORPUS dir ...] [ARGS ...])
#                libFuzzer program, bin/, built only with -DZEL_BUILD_FUZZERS=ON and clang (target
#                zel_fuzzers); CORPUS are its seed folders, ARGS options for its runs (scripts/fuzz.sh runs
#                every fuzzer listed in <build>/fuzzers.txt over its seeds and for a bounded time).
#
# Sources are listed explicitly. QT links Qt 6 Core and turns on AUTOMOC.

add_custom_target(zel_sanitize_tests)

# The cost table as a script that sets zel_cost_<name> for each row, for the scripts that give the
# discovered tests their properties when ctest runs (discovered names: a parameterised test's without the
# "  # GetParam() = ..." gtest adds).
set(ZEL_TEST_COSTS_SCRIPT ${CMAKE_BINARY_DIR}/zel_test_costs.cmake)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/cmake/test-costs.txt)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/test-costs.txt zel_cost_rows REGEX "^[0-9]")
set(zel_costs "")
foreach(row IN LISTS zel_cost_rows)
  if(row MATCHES "^([0-9.]+) (.+)$")
    string(APPEND zel_costs "set(\"zel_cost_${CMAKE_MATCH_2}\" ${CMAKE_MATCH_1})\n")
    set_property(GLOBAL PROPERTY "zel_cost_${CMAKE_MATCH_2}" ${CMAKE_MATCH_1})
  endif()
endforeach()
file(CONFIGURE OUTPUT ${ZEL_TEST_COSTS_SCRIPT} CONTENT "${zel_costs}" @ONLY)

function(zel_test_cost)
  foreach(test IN LISTS ARGN)
    get_property(cost GLOBAL PROPERTY "zel_cost_${test}")
    if(cost)
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()
add_custom_target(zel_tsan_tests)

if(ZEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz build instruments every library for coverage and the sanitizers; the fuzzers add libFuzzer.
set(ZEL_FUZZING OFF)
if(ZEL_BUILD_FUZZERS)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(ZEL_FUZZING ON)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(zel_fuzzers)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
  else()
    message(WARNING "fuzzers need clang (configure with CMAKE_CXX_COMPILER=clang++); none are built")
  endif()
endif()
if(ZEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(zel_target_defaults target qt)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_compile_features(${target} INTERFACE cxx_std_20)
    if(qt)
      target_link_libraries(${target} INTERFACE Qt6::Core)
    endif()
    return()
  endif()
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
  if(qt)
    target_link_libraries(${target} PUBLIC Qt6::Core)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

function(zel_add_library)
  cmake_parse_arguments(A "SHARED;STATIC;INTERFACE;QT" "NAME;OUTPUT_NAME" "SOURCES;PUBLIC;PRIVATE;INCLUDES" ${ARGN})
  if(A_INTERFACE)
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${A_INCLUDES})
    target_link_libraries(${A_NAME} INTERFACE ${A_PUBLIC})
    zel_target_defaults(${A_NAME} "${A_QT}")
    return()
  endif()
  if(A_STATIC)
    add_library(${A_NAME} STATIC ${A_SOURCES})
  else()
    add_library(${A_NAME} SHARED ${A_SOURCES})
  endif()
  target_include_directories(${A_NAME} PUBLIC ${A_INCLUDES})
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  if(A_OUTPUT_NAME)
    set_target_properties(${A_NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  zel_target_defaults(${A_NAME} "${A_QT}")
  if(NOT A_STATIC)
    install(TARGETS ${A_NAME} LIBRARY DESTINATION lib)
  endif()
endfunction()

function(zel_add_plugin)
  cmake_parse_arguments(A "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${A_NAME} MODULE ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  set_target_properties(${A_NAME} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ZEL_PLUGIN_OUTPUT_DIRECTORY}
    INSTALL_RPATH "$ORIGIN/../..")
  zel_target_defaults(${A_NAME} "${A_QT}")
  install(TARGETS ${A_NAME} LIBRARY DESTINATION lib/plugins/libdax)
endfunction()

function(zel_add_program)
  cmake_parse_arguments(A "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  zel_target_defaults(${A_NAME} "${A_QT}")
  install(TARGETS ${A_NAME} RUNTIME DESTINATION bin)
endfunction()

function(zel_add_test)
  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "QT;SANITIZE;OWN_PROCESS" "NAME;TIMEOUT;LOCK;PROCESSORS;PREFIX" "SOURCES;LIBS;ENV;LABELS"
    ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${A_NAME} PRIVATE
    ZEL_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  zel_target_defaults(${A_NAME} "${A_QT}")
  # A test program's own code with line tables and function names only: full debug information for
  # gtest's and Qt's templates was a third or more of the compile time of the biggest test files.
  target_compile_options(${A_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(A_SANITIZE)
    list(APPEND A_LABELS sanitize)
    add_dependencies(zel_sanitize_tests ${A_NAME})
  endif()
  if("tsan" IN_LIST A_LABELS)
    add_dependencies(zel_tsan_tests ${A_NAME})
  endif()
  set(lock "")
  if(A_LOCK)
    set(lock RESOURCE_LOCK ${A_LOCK})
  endif()
  if(A_PROCESSORS)
    list(APPEND lock PROCESSORS ${A_PROCESSORS})
  endif()
  # The sanitizer trees run each test program whole, as one test named after it: a process per case paid
  # the sanitizer's start-up (relocating its instrumented globals) and a leak check at every exit, most of
  # the pass's time. The timeout covers the whole program. OWN_PROCESS keeps a process per case (cases
  # that set up process-wide state once).
  if((ZEL_SANITIZE OR ZEL_TSAN) AND NOT A_OWN_PROCESS)
    math(EXPR program_timeout "${A_TIMEOUT} * 4")
    if(program_timeout LESS 1200)
      set(program_timeout 1200)
    endif()
    add_test(NAME ${A_NAME} COMMAND ${A_NAME})
    set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${program_timeout} ${lock})
    if(A_LABELS)
      set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}")
    endif()
    if(A_ENV)
      set_tests_properties(${A_NAME} PROPERTIES ENVIRONMENT "${A_ENV}")
    endif()
    zel_test_cost(${A_NAME})
    return()
  endif()
  # NO_PRETTY_VALUES: a row's name stays its name; the value (a struct's bytes for a table row) would
  # otherwise be kept in the test's name.
  # The listing runs when ctest starts on a new build, on a machine as loaded as any test's: a generous
  # limit, not the default 5 s (a listing cut short fails the whole ctest run).
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    TEST_PREFIX "${A_PREFIX}"
    TEST_LIST ${A_NAME}_TESTS
    PROPERTIES TIMEOUT ${A_TIMEOUT} ${lock})
  # List-valued properties do not survive gtest_discover_tests' PROPERTIES: set them, and the costs, on
  # the discovered tests from a script that runs after the discovery one.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_properties.cmake)
  string(CONCAT content
    "include(\"${ZEL_TEST_COSTS_SCRIPT}\")\n"
    "foreach(test IN LISTS ${A_NAME}_TESTS)\n"
    "  string(REGEX REPLACE \"  # GetParam\\\\(\\\\) = .*\" \"\" name \"\${test}\")\n"
    "  if(DEFINED \"zel_cost_\${name}\")\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES COST \"\${zel_cost_\${name}}\")\n"
    "  endif()\n")
  if(A_ENV OR A_LABELS)
    string(APPEND content
      "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${A_ENV}\" LABELS \"${A_LABELS}\")\n")
  endif()
  string(APPEND content "endforeach()\n")
  file(WRITE ${script} "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

function(zel_add_test_support)
  cmake_parse_arguments(A "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${A_NAME} OBJECT ${A_SOURCES})
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  zel_target_defaults(${A_NAME} "${A_QT}")
  target_compile_options(${A_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

function(zel_add_bench)
  if(NOT ZEL_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  zel_target_defaults(${A_NAME} "${A_QT}")
  zel_add_bench_smoke(${A_NAME} --benchmark_min_time=0)
endfunction()

# One short run of a benchmark program as the test bench.<name> (label "bench"), so it cannot rot:
# ZEL_BENCH_SMOKE tells the programs whose cases have fixed sizes to make them small; a case that ends
# with an error fails the test.
function(zel_add_bench_smoke name)
  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  add_test(NAME bench.${name} COMMAND ${name} ${ARGN})
  set_tests_properties(bench.${name} PROPERTIES
    LABELS bench ENVIRONMENT ZEL_BENCH_SMOKE=1 TIMEOUT 120 FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
  zel_test_cost(bench.${name})
endfunction()

function(zel_add_fuzzer)
  if(NOT ZEL_FUZZING)
    return()
  endif()
  cmake_parse_arguments(A "QT" "NAME" "SOURCES;LIBS;CORPUS;ARGS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  zel_target_defaults(${A_NAME} "${A_QT}")
  add_dependencies(zel_fuzzers ${A_NAME})
  list(JOIN A_CORPUS " " corpus)
  list(JOIN A_ARGS " " args)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${A_NAME}\t${corpus}\t${args}\n")
endfunction()
