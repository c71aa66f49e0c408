# Build helpers shared by every folder of the tree.

# Sources of a folder (not recursive); tests/, bench/ and fuzz/ are apart.
function(kvn_glob_sources out dir)
  file(GLOB _src CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/*.hpp ${dir}/*.ui ${dir}/*.qrc)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# One area of the program: a static library kvn_<name> from the folder's
# sources, with Qt's moc and rcc (an area with forms calls kvn_uses_forms).
# Tests in tests/, benchmarks in bench/,
# fuzz targets in fuzz/ are picked up by the functions below.
# SEPARATE_SOURCES compiles each source alone: for areas whose windows name
# their settings group, poll time or item roles alike, and for helpers that
# libraries link one object at a time (a batch would pull in its neighbours,
# resources and all).
#   kvn_area(<name> [SEPARATE_SOURCES] [EXCLUDE <regex>] [LINKS targets...])
function(kvn_area name)
  cmake_parse_arguments(A "SEPARATE_SOURCES" "EXCLUDE" "LINKS" ${ARGN})
  kvn_glob_sources(_src ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(_cpp)
    add_library(kvn_${name} STATIC ${_src})
    # Forms are compiled once for all areas (korvane/resources/forms).
    set_target_properties(kvn_${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    if(A_SEPARATE_SOURCES)
      set_target_properties(kvn_${name} PROPERTIES UNITY_BUILD OFF)
    endif()
    target_include_directories(kvn_${name} PUBLIC ${CMAKE_SOURCE_DIR}/korvane)
    target_link_libraries(kvn_${name} PUBLIC ${A_LINKS})
  else()
    add_library(kvn_${name} INTERFACE)
    target_include_directories(kvn_${name} INTERFACE ${CMAKE_SOURCE_DIR}/korvane)
    target_link_libraries(kvn_${name} INTERFACE ${A_LINKS})
  endif()
  kvn_module_extras(kvn_${name} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# A shared library deliverable with include/<lower>/, src/ and an export
# macro defined while the library itself is built.
#   kvn_shared_library(<Name> EXPORT_MACRO <MACRO_BUILD> [LINKS ...] [PRIVATE_LINKS ...])
function(kvn_shared_library name)
  cmake_parse_arguments(A "" "EXPORT_MACRO" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h ${CMAKE_CURRENT_SOURCE_DIR}/src/*.hpp
       ${CMAKE_CURRENT_SOURCE_DIR}/include/*/*.h ${CMAKE_CURRENT_SOURCE_DIR}/include/*/*.hpp)
  add_library(${name} SHARED ${_src})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE ${A_EXPORT_MACRO})
  target_link_libraries(${name} PUBLIC kvn_common ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  kvn_module_extras(${name} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# A test program written in C99 (pedantic) that uses a library's C interface.
# Linked by the C++ driver: the libraries it uses need the C++ parts of the
# sanitizer runtimes, which clang's C driver leaves out.
#   kvn_c_interface_test(<target> SOURCE <file.c> LIBRARY <lib> TEST <name> [ARGS ...])
function(kvn_c_interface_test target)
  cmake_parse_arguments(A "" "SOURCE;LIBRARY;TEST" "ARGS" ${ARGN})
  add_executable(${target} ${A_SOURCE})
  set_target_properties(${target} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    LINKER_LANGUAGE CXX UNITY_BUILD OFF)
  target_compile_options(${target} PRIVATE -pedantic-errors)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/c)
  target_link_libraries(${target} PRIVATE ${A_LIBRARY})
  add_test(NAME ${A_TEST} COMMAND ${target} ${A_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# A GoogleTest binary as ctest entries <binary>:<k>, each running one shard
# of its cases in one process. A process per case spent most of the suite's
# time starting processes (sanitizer set-up and leak check at each exit).
# Each shard writes its cases' results to <build>/test-results for the
# closing count of scripts/kvn. COST starts the shards of a long program
# first where ctest has no times of an earlier run (a fresh clone): started
# last, they would end the run alone.
#   kvn_add_gtest(<binary> [SHARDS n] [COST seconds] [ENVIRONMENT "A=1;B=2"])
set(KVN_TEST_SHARDS 4 CACHE STRING "Processes each test binary's cases are spread over")
function(kvn_add_gtest binary)
  cmake_parse_arguments(A "" "SHARDS;COST" "ENVIRONMENT" ${ARGN})
  if(NOT A_SHARDS)
    set(A_SHARDS ${KVN_TEST_SHARDS})
  endif()
  # A test program's own code is glue around the code it tests, which keeps
  # its optimisation; unoptimised, test sources build in half the time or
  # less.
  target_compile_options(${binary} PRIVATE -O0 $<$<CXX_COMPILER_ID:GNU>:-g1>)
  math(EXPR _last "${A_SHARDS} - 1")
  foreach(_i RANGE 0 ${_last})
    add_test(NAME ${binary}:${_i} COMMAND ${binary} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # ENVIRONMENT is a list of its own: as one value, all but its first
    # variable were lost.
    set(_env ${A_ENVIRONMENT} GTEST_TOTAL_SHARDS=${A_SHARDS} GTEST_SHARD_INDEX=${_i}
      GTEST_OUTPUT=json:${CMAKE_BINARY_DIR}/test-results/${binary}.${_i}.json)
    set_tests_properties(${binary}:${_i} PROPERTIES LABELS cases TIMEOUT 900 ENVIRONMENT "${_env}")
    if(A_COST)
      set_tests_properties(${binary}:${_i} PROPERTIES COST ${A_COST})
    endif()
  endforeach()
endfunction()

# tests/*.cpp -> <target>_tests, bench/*.cpp -> <target>_bench,
# fuzz/<name>.cpp -> fuzz_<name> (each fuzz source is one target; a folder
# fuzz/<name>_corpus holds its seeds). A folder whose tests take long sets
# KVN_AREA_TEST_SHARDS and KVN_AREA_TEST_COST (kvn_add_gtest) before it.
function(kvn_module_extras target dir)
  get_target_property(_type ${target} TYPE)
  if(KVN_TESTS AND EXISTS ${dir}/tests)
    file(GLOB _tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp ${dir}/tests/*.h ${dir}/tests/*.qrc)
    if(_tests)
      add_executable(${target}_tests ${_tests})
      set_target_properties(${target}_tests PROPERTIES AUTOMOC ON AUTORCC ON)
      if(target MATCHES "^kvn_")
        target_link_libraries(${target}_tests PRIVATE ${target} kvn_testsupport)
      else()
        target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest GTest::gmock GTest::gtest_main)
      endif()
      kvn_test_data_dir(${target}_tests ${dir}/tests/data)
      kvn_add_gtest(${target}_tests SHARDS "${KVN_AREA_TEST_SHARDS}" COST "${KVN_AREA_TEST_COST}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KVN_TEST=1")
    endif()
  endif()
  if(KVN_BENCH AND EXISTS ${dir}/bench)
    file(GLOB _bench CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(_bench)
      add_executable(${target}_bench ${_bench})
      target_link_libraries(${target}_bench PRIVATE ${target} benchmark::benchmark benchmark::benchmark_main)
      # Header-only helpers shared with the tests (hostile documents, peak memory).
      target_include_directories(${target}_bench PRIVATE ${CMAKE_SOURCE_DIR}/testsupport)
      kvn_bench_program(${dir}/bench ${target}_bench)
      # A smoke run, so that no benchmark rots: one short pass of each case,
      # no timing judged. Labelled apart from the tests.
      add_test(NAME ${target}_bench COMMAND ${target}_bench --benchmark_min_time=0 --benchmark_repetitions=1)
      set_tests_properties(${target}_bench PROPERTIES LABELS bench TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KVN_TEST=1")
    endif()
  endif()
  if(KVN_FUZZ AND EXISTS ${dir}/fuzz)
    file(GLOB _fuzz CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
    foreach(_f ${_fuzz})
      get_filename_component(_n ${_f} NAME_WE)
      kvn_fuzzer(${_n} ${_f} ${target})
    endforeach()
  endif()
endfunction()

# The test's data folder, kvntest::testDataDir() (testdatadir.h), compiled
# into one small generated source of the test binary. The test sources
# themselves then hold no absolute path and compile to the same object in
# every clone, which the compiler cache can share between clones.
function(kvn_test_data_dir target data_dir)
  set(_src ${CMAKE_CURRENT_BINARY_DIR}/${target}_datadir.cpp)
  file(CONFIGURE OUTPUT ${_src} CONTENT
"// Generated by the build: where this test binary finds its data.
#include \"testdatadir.h\"

const char* kvntest::testDataDir()
{
    return \"${data_dir}\";
}
")
  target_sources(${target} PRIVATE ${_src})
  # It names this clone's folder: compiled with the test sources, it would
  # keep the compiler cache from serving them to another clone.
  set_source_files_properties(${_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport)
endfunction()

# The program a reference script (bench/*_reference.py) runs beside its own
# code: by default the Google Benchmark program of the script's folder, or
# one named for the script itself. scripts/run-benchmarks reads the list
# from <build>/bench-programs.txt, written by kvn_finish_benches.
#   kvn_bench_program(<bench folder or script> <target>)
function(kvn_bench_program path target)
  file(RELATIVE_PATH _key ${CMAKE_SOURCE_DIR} ${path})
  set_property(GLOBAL APPEND PROPERTY KVN_BENCH_PROGRAMS "${_key}|${target}")
endfunction()

# Called once at the end of the top-level CMakeLists: one line per bench
# program, "<folder or script>\t<target>\t<file>"; empty without KVN_BENCH.
function(kvn_finish_benches)
  get_property(_programs GLOBAL PROPERTY KVN_BENCH_PROGRAMS)
  set(_lines "")
  foreach(_p ${_programs})
    string(REPLACE "|" ";" _parts "${_p}")
    list(GET _parts 0 _key)
    list(GET _parts 1 _target)
    string(APPEND _lines "${_key}\t${_target}\t$<TARGET_FILE:${_target}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench-programs.txt CONTENT "${_lines}")
endfunction()

set(KVN_FUZZ_SECONDS 20 CACHE STRING "Longest time in seconds one fuzz target runs under ctest")
set(KVN_FUZZ_BUDGET 90 CACHE STRING "Seconds of fuzzing under ctest, shared by all fuzz targets")
if(NOT TARGET kvn_fuzzers)
  add_custom_target(kvn_fuzzers)
endif()

# A libFuzzer target; its ctest entry is added by kvn_finish_fuzzers once
# every target is known.
function(kvn_fuzzer name source lib)
  add_executable(fuzz_${name} ${source})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${lib})
  add_dependencies(kvn_fuzzers fuzz_${name})
  get_filename_component(_dir ${source} DIRECTORY)
  set_target_properties(fuzz_${name} PROPERTIES KVN_FUZZ_SEEDS ${_dir}/${name}_corpus)
  set_property(GLOBAL APPEND PROPERTY KVN_FUZZERS ${name})
endfunction()

# Called once at the end of the top-level CMakeLists:
# - coverage feedback (-fsanitize=fuzzer-no-link) for the libraries the fuzz
#   targets link, and only for them: the tests and the rest of the tree build
#   without it in the same tree;
# - one ctest entry per fuzz target. KVN_FUZZ_BUDGET is divided over the
#   targets, at most KVN_FUZZ_SECONDS each, so that adding parsers does not
#   make CI longer without bound.
function(kvn_finish_fuzzers)
  get_property(_fuzzers GLOBAL PROPERTY KVN_FUZZERS)
  list(LENGTH _fuzzers _count)
  if(_count EQUAL 0)
    return()
  endif()

  set(_todo)
  foreach(_f ${_fuzzers})
    get_target_property(_links fuzz_${_f} LINK_LIBRARIES)
    list(APPEND _todo ${_links})
  endforeach()
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _item)
    # Link items may be wrapped: $<LINK_ONLY:x>, $<LINK_LIBRARY:feature,x>.
    if(_item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(_item ${CMAKE_MATCH_1})
    elseif(_item MATCHES "^\\$<LINK_LIBRARY:[^,>]*,(.*)>$")
      string(REPLACE "," ";" _item "${CMAKE_MATCH_1}")
      list(APPEND _todo ${_item})
      continue()
    endif()
    if(NOT TARGET "${_item}" OR "${_item}" IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_item})
    get_target_property(_imported ${_item} IMPORTED)
    get_target_property(_type ${_item} TYPE)
    if(_imported OR _type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    if(_type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      target_compile_options(${_item} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    foreach(_prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_links ${_item} ${_prop})
      if(_links)
        list(APPEND _todo ${_links})
      endif()
    endforeach()
  endwhile()

  math(EXPR _seconds "${KVN_FUZZ_BUDGET} / ${_count}")
  if(_seconds GREATER KVN_FUZZ_SECONDS)
    set(_seconds ${KVN_FUZZ_SECONDS})
  elseif(_seconds LESS 1)
    set(_seconds 1)
  endif()
  message(STATUS "Fuzzing: ${_count} targets, ${_seconds} s each")
  foreach(_f ${_fuzzers})
    get_target_property(_seeds fuzz_${_f} KVN_FUZZ_SEEDS)
    add_test(NAME fuzz_${_f}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen KVN_TEST=1
        ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer $<TARGET_FILE:fuzz_${_f}> ${_seeds}
        ${CMAKE_BINARY_DIR}/fuzz-work/${_f} ${_seconds})
    set_tests_properties(fuzz_${_f} PROPERTIES LABELS fuzz TIMEOUT 600)
  endforeach()
endfunction()

# A test binary's cases on a real X server (Xvfb, 1280x1024 at 96 DPI); the
# cases save their screenshots under <build>/screenshots for review.
#   kvn_xvfb_test(<test name> <test target> <gtest filter>)
# Each on a server of its own (scripts/xvfb-test), started together safely.
find_program(KVN_XVFB Xvfb)
function(kvn_xvfb_test name target filter)
  if(NOT TARGET ${target} OR NOT KVN_XVFB)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/xvfb-test
            ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb KVN_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:${target}> --gtest_filter=${filter})
  # Among the longest tests: a high cost starts them first on a fresh tree.
  # They all start together then, each with a server of its own: with the
  # sanitizers on a loaded machine one that takes 11 s alone took over
  # 120 s. The limit only ends a hang.
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 COST 1000)
endfunction()
