# Shared helpers for the subsystem folders.

# vexlor_warnings(target [BYTES]): the project's warning set; BYTES adds the
# conversion warnings that matter for code that handles stream bytes.
function(vexlor_warnings target)
  cmake_parse_arguments(ARG "BYTES" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${VEXLOR_WARNINGS})
  if(ARG_BYTES)
    target_compile_options(${target} PRIVATE ${VEXLOR_BYTE_WARNINGS})
  endif()
endfunction()

# vexlor_test(name SOURCES... LIBS...): a GoogleTest program registered with CTest.
function(vexlor_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  vexlor_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
