# orvane_add_tests(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# One GoogleTest executable per folder, linking the test support library; every test case
# becomes its own CTest entry so that ctest -j runs them in parallel.
function(orvane_add_tests name)
  if(NOT ORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvane_test_support GTest::gtest
                        GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "ORVANE_UNATTENDED=set:1" TIMEOUT ${T_TIMEOUT})
endfunction()

# orvane_add_bench(<name> SOURCES <files...> LIBS <targets...>)
# With the tests, the test command also runs every benchmark of the program once, on its
# smallest fixture (<name>_smoke, scripts/bench-smoke.sh): one that cannot run fails it.
function(orvane_add_bench name)
  if(NOT ORVANE_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(ORVANE_TESTS)
    add_test(NAME ${name}_smoke
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/bench-smoke.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_smoke PROPERTIES TIMEOUT 900
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVANE_UNATTENDED=1")
  endif()
endfunction()

# orvane_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(orvane_add_fuzzer name)
  if(NOT ORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

# orvane_library(<name> [SHARED] LIBS <targets...> [TEST_LIBS <targets...>])
# A folder's library from every source in the folder (so that people working in one folder
# never touch another's build file), and its test executable from tests/*.cpp.
function(orvane_library name)
  cmake_parse_arguments(L "SHARED" "" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "\\.h$")
  if(NOT srcs)
    message(STATUS "${name}: no sources yet")
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(L_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    orvane_add_tests(${name}_tests SOURCES ${tests} LIBS ${name} ${L_TEST_LIBS})
  endif()
endfunction()

# orvane_fuzz_folder(<library>)
# Every fuzz/*.cpp of the folder becomes a libFuzzer target linking <library>. The library is
# instrumented too, so that the fuzzers see its branches and its faults; whatever links it
# then needs the sanitizer runtimes.
#
# A target with a seed corpus (fuzz/corpus/<target>/) also runs that corpus in the test command:
# without ORVANE_FUZZ its entry point is linked to a small driver that feeds it every file once.
function(orvane_fuzz_folder lib)
  if(NOT TARGET ${lib})
    return()
  endif()
  if(NOT ORVANE_FUZZ)
    if(NOT ORVANE_TESTS)
      return()
    endif()
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
    foreach(source ${fuzzers})
      get_filename_component(name ${source} NAME_WE)
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
      if(IS_DIRECTORY ${corpus})
        add_executable(${name}_corpus ${source} ${PROJECT_SOURCE_DIR}/cmake/FuzzCorpusMain.cpp)
        target_link_libraries(${name}_corpus PRIVATE ${lib})
        add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${corpus})
        set_tests_properties(${name}_corpus PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
      endif()
    endforeach()
    return()
  endif()
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined)
  target_link_options(${lib} PUBLIC -fsanitize=address,undefined)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(source ${fuzzers})
    get_filename_component(name ${source} NAME_WE)
    orvane_add_fuzzer(${name} SOURCES ${source} LIBS ${lib})
    target_compile_options(${name} PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    if(ORVANE_TESTS AND IS_DIRECTORY ${corpus})
      add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${corpus})
    endif()
  endforeach()
endfunction()
