# The project's version as a header, for the DLL's version resource (windres
# reads it through its C preprocessor) and for pictconv --version. The
# resource carries four numbers; the fourth is the project's tweak number,
# 0 when project(VERSION) gives three.
set(VEXLOR_VERSION_TWEAK 0)
if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
  set(VEXLOR_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
endif()
set(VEXLOR_FILE_VERSION
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${VEXLOR_VERSION_TWEAK}")

set(VEXLOR_VERSION_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${VEXLOR_VERSION_DIR}/vexlor_version.h @ONLY)

# Targets that need the numbers link this; the header is the only thing in it.
add_library(vexlor_version INTERFACE)
target_include_directories(vexlor_version INTERFACE ${VEXLOR_VERSION_DIR})
