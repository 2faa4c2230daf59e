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

# vexlor_archive_fits_shared(archive result): whether an archive can go into
# the shared plug-in. Debian compiles its archives for position-independent
# executables: with --exclude-libs hiding their own symbols that is enough,
# but not for code that reaches the C library's data directly (libpng's and
# libtiff's error output reaches stderr).
function(vexlor_archive_fits_shared archive result)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/archive-probe.so)
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} -shared -o ${probe} -Wl,--exclude-libs,ALL
            -Wl,--whole-archive ${archive} -Wl,--no-whole-archive
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE ${probe})
  if(rc EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
