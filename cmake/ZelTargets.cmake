# One helper per kind of target: each sets the language standard, warnings and dependencies.
#
#   zel_add_library(NAME <name> [SHARED|STATIC|INTERFACE] [QT] SOURCES ... [PUBLIC ...] [PRIVATE ...]
#                   [INCLUDES ...] [OUTPUT_NAME <file name>])
#   zel_add_plugin(NAME <name> [QT] SOURCES ... [LIBS ...])          framework plug-in, lib/plugins/libdax/
#   zel_add_program(NAME <name> [QT] SOURCES ... [LIBS ...])         program, bin/
#   zel_add_test(NAME <name> [QT] [SANITIZE] SOURCES ... [LIBS ...] [ENV k=v ...] [TIMEOUT s] [LABELS ...]
#                [LOCK name] [PREFIX text])
#                SANITIZE also runs the test in the sanitizer build (label "sanitize"); the label "tsan" puts
#                it in the ThreadSanitizer pass (target zel_tsan_tests); tests sharing
#                a LOCK name never run at the same time; PREFIX goes before every discovered test's name.
#   zel_add_bench(NAME <name> [QT] SOURCES ... [LIBS ...])           Google Benchmark program, bin/
#   zel_add_fuzzer(NAME <name> [QT] SOURCES ... [LIBS ...] [CORPUS dir ...] [ARGS ...])
#                libFuzzer program, bin/, built only with -DZEL_BUILD_FUZZERS=ON and clang (target
#                zel_fuzzers); CORPUS are its seed folders, ARGS options for its runs (scripts/fuzz.sh runs
#                every fuzzer listed in <build>/fuzzers.txt over its seeds and for a bounded time).
#
# Sources are listed explicitly. QT links Qt 6 Core and turns on AUTOMOC.

add_custom_target(zel_sanitize_tests)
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
  cmake_parse_arguments(A "QT;SANITIZE" "NAME;TIMEOUT;LOCK;PREFIX" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${A_NAME} PRIVATE
    ZEL_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  zel_target_defaults(${A_NAME} "${A_QT}")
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
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${A_PREFIX}"
    TEST_LIST ${A_NAME}_TESTS
    PROPERTIES TIMEOUT ${A_TIMEOUT} ${lock})
  # List-valued properties do not survive gtest_discover_tests' PROPERTIES: set them on the
  # discovered tests from a script that runs after the discovery one.
  if(A_ENV OR A_LABELS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_properties.cmake)
    file(WRITE ${script}
      "foreach(test IN LISTS ${A_NAME}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${A_ENV}\" LABELS \"${A_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

function(zel_add_bench)
  if(NOT ZEL_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  zel_target_defaults(${A_NAME} "${A_QT}")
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
