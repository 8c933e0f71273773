# One GoogleTest program per folder of tests/ (tests/platform -> test_platform), each run
# through CTest. tests/common holds what every program shares; a folder with a
# CMakeLists.txt of its own is a separate project (tests/package: programs built against
# the installed library) and is not part of the suite.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB DVL_TEST_SUPPORT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/common/*.cpp)
file(GLOB DVL_TEST_DIRS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/*)
foreach(dir ${DVL_TEST_DIRS})
  get_filename_component(name ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR name STREQUAL "common" OR EXISTS ${dir}/CMakeLists.txt)
    continue()
  endif()
  # The command's tests run the built program.
  if((name STREQUAL "apps" OR name STREQUAL "docs") AND NOT TARGET dravolin_cli)
    continue()
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  # Tests of the PostgreSQL dataset (files named *_pg.cpp) need the library that has it.
  if(NOT DRAVOLIN_HAVE_PG)
    list(FILTER test_sources EXCLUDE REGEX "_pg\\.cpp$")
  endif()
  if(NOT test_sources)
    continue()
  endif()
  add_executable(test_${name} ${test_sources} ${DVL_TEST_SUPPORT} ${DVL_SANITIZER_TEST_SOURCES})
  dravolin_internal_program(test_${name})
  # The tests find the sample database next to them, as programs do.
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  add_dependencies(test_${name} dvl_sample_db)
  target_link_libraries(test_${name} PRIVATE dravolin $<TARGET_NAME_IF_EXISTS:dravolin_pg>
                                             GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    DVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DVL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS test_${name})
endforeach()

# The command's tests and the examples of the pages in docs/ run the built program.
foreach(runner test_apps test_docs)
  if(TARGET ${runner} AND TARGET dravolin_cli)
    target_compile_definitions(${runner} PRIVATE DVL_COMMAND_PATH="$<TARGET_FILE:dravolin_cli>")
    add_dependencies(${runner} dravolin_cli)
  endif()
endforeach()
# The examples run the command as the command's own tests do.
if(TARGET test_docs)
  target_sources(test_docs PRIVATE ${PROJECT_SOURCE_DIR}/tests/apps/command_runner.cpp)
endif()
