# The Windows programs besides Tarvelo.exe (included from CMakeLists.txt when
# cross-building): the Tally simulator and the unit tests, run under Wine.

file(GLOB SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/tally-sim/*.cpp)
list(REMOVE_ITEM SIM_SOURCES ${CMAKE_SOURCE_DIR}/tools/tally-sim/main.cpp)
add_library(tally_sim_lib STATIC ${SIM_SOURCES})
target_include_directories(tally_sim_lib PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(tally_sim_lib PUBLIC tarvelo_core)
add_executable(tally-sim ${CMAKE_SOURCE_DIR}/tools/tally-sim/main.cpp)
target_link_libraries(tally-sim PRIVATE tally_sim_lib)

# GoogleTest from Debian's own source (libgtest-dev ships it in /usr/src).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Unit tests that drive POSIX processes, signals or file modes directly stay
# Linux-only; the platform tests cover those facilities on Windows.
file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
foreach(linux_only test_updater test_tally_client test_release_signing test_site_mail)
  list(REMOVE_ITEM UNIT_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/${linux_only}.cpp)
endforeach()
add_executable(unit_tests ${UNIT_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/targets.cpp)
target_link_libraries(unit_tests PRIVATE tarvelo_core tally_sim_lib gtest gtest_main)
# The platform tests start the simulator, the swap test Tarvelo.exe, built beside them.
add_dependencies(unit_tests tally-sim tarvelo)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/unit/test_fuzz_regressions.cpp PROPERTIES
  COMPILE_DEFINITIONS FUZZ_INPUTS_DIR="${CMAKE_SOURCE_DIR}/tests/fuzz")
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/unit/test_query_questions.cpp PROPERTIES
  COMPILE_DEFINITIONS QUERY_QUESTIONS_FILE="${CMAKE_SOURCE_DIR}/tests/data/query_questions.tsv")
