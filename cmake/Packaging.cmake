# Install rules and the packages CPack makes from them (scripts/package
# builds both):
#   Linux    bin/pictconv, lib/vexlor/vexlor32.so (and libwinlayer.so, our
#            Windows layer, which pictconv and the plug-in share),
#            share/man/man1/pictconv.1.gz, and in share/doc/pictconv the
#            user's README, an example, the copyright and the changelog;
#            packed as pictconv_VERSION_amd64.deb
#   Windows  vexlor32.dll, pictconv.exe, README.txt and NOTICES.txt in one
#            folder, where pictconv.exe finds the DLL, and the kit for host
#            developers beside them: include/vexlor32.h, lib/vexlor32.def,
#            lib/libvexlor32.dll.a, sample/host.c; packed as
#            vexlor-VERSION-win32.zip
include(GNUInstallDirs)

# Where the Linux plug-in goes. Not CMAKE_INSTALL_LIBDIR: that becomes a
# multiarch directory under /usr, and pictconv's own directory must lead to
# the plug-in by one fixed relative path.
set(VEXLOR_INSTALL_PLUGINDIR lib/vexlor)

# vexlor_crlf(IN OUT): OUT is IN with Windows line ends, rewritten only when
# it changes. Made at configure time, and again whenever IN changes.
function(vexlor_crlf in out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
  file(READ ${in} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  if(EXISTS ${out})
    file(READ ${out} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${out} "${text}")
endfunction()

if(WIN32)
  set(VEXLOR_INSTALL_WINDIR .)
  install(TARGETS vexlor32 RUNTIME DESTINATION ${VEXLOR_INSTALL_WINDIR})
  if(TARGET pictconv)
    install(TARGETS pictconv RUNTIME DESTINATION ${VEXLOR_INSTALL_WINDIR})
  endif()
  # The README for Windows, and the notices of the .deb's copyright file (the
  # same code, and the same libraries and fonts inside the DLL), with
  # Windows line ends; then the kit for host developers (plugin/windows.cmake
  # makes the .def and the import library).
  set(kit ${VEXLOR_KIT_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/plugin/kit/README.txt ${kit}/README.txt @ONLY NEWLINE_STYLE CRLF)
  vexlor_crlf(${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${kit}/NOTICES.txt)
  install(FILES ${kit}/README.txt ${kit}/NOTICES.txt DESTINATION ${VEXLOR_INSTALL_WINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/plugin/include/vexlor32.h
          DESTINATION ${VEXLOR_INSTALL_WINDIR}/include)
  install(FILES ${kit}/lib/vexlor32.def ${kit}/lib/libvexlor32.dll.a
          DESTINATION ${VEXLOR_INSTALL_WINDIR}/lib)
  install(FILES ${PROJECT_SOURCE_DIR}/plugin/kit/sample/host.c
          DESTINATION ${VEXLOR_INSTALL_WINDIR}/sample)
else()
  # Man page and changelog are stored compressed, as Debian has them.
  find_program(VEXLOR_GZIP gzip REQUIRED)
  # Loaded, never run: no execute bits. Both find the layer beside the
  # plug-in through a run path relative to themselves, so the tree can be
  # installed or unpacked anywhere.
  install(TARGETS vexlor32 winlayer LIBRARY DESTINATION ${VEXLOR_INSTALL_PLUGINDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set_target_properties(vexlor32 PROPERTIES INSTALL_RPATH "$ORIGIN")
  set(stripped ${VEXLOR_INSTALL_PLUGINDIR}/vexlor32.so ${VEXLOR_INSTALL_PLUGINDIR}/libwinlayer.so)
  # Debian's hardening flags fortify the C library's calls whose buffer
  # sizes the compiler knows; the layer reads into buffers it is handed,
  # whose sizes only level 3 (GCC 12's dynamic object sizes) takes from the
  # size _lread declares for its buffer, so the layer is built at that level.
  # (One SHELL: group: CMake would drop a second -U_FORTIFY_SOURCE given alone.)
  if(VEXLOR_HARDEN)
    target_compile_options(winlayer PRIVATE "SHELL:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  endif()
  if(TARGET pictconv)
    install(TARGETS pictconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # An installed pictconv finds the plug-in from its own directory.
    cmake_path(RELATIVE_PATH VEXLOR_INSTALL_PLUGINDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
               OUTPUT_VARIABLE plugin_from_bindir)
    target_compile_definitions(pictconv_core PRIVATE PICTCONV_PLUGIN_FROM_BINDIR="${plugin_from_bindir}")
    set_target_properties(pictconv PROPERTIES INSTALL_RPATH "$ORIGIN/${plugin_from_bindir}")
    list(APPEND stripped ${CMAKE_INSTALL_BINDIR}/pictconv)

    # The man page, written by hand; the version is the project's.
    set(man ${PROJECT_BINARY_DIR}/pictconv.1)
    configure_file(${PROJECT_SOURCE_DIR}/tools/pictconv/pictconv.1.in ${man} @ONLY)
    add_custom_command(OUTPUT ${man}.gz
      # -n: no name or time stamp in the archive, so the page is reproducible.
      COMMAND ${VEXLOR_GZIP} -9 -n -k -f ${man}
      DEPENDS ${man}
      VERBATIM)
    add_custom_target(pictconv_man ALL DEPENDS ${man}.gz)
    install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  # A stripped install (cpack's) also loses the compiler's notes, as Debian's
  # own packages do.
  foreach(file IN LISTS stripped)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endforeach()
endif()

# --- packages -----------------------------------------------------------------
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Who answers for the packages: the .deb's Maintainer field and its
# changelog's signature. The team's project address, which its commits carry.
set(VEXLOR_MAINTAINER "The vexlor team <maintainers@users.noreply.c-seed-21a2df23.example>"
    CACHE STRING "the packages' maintainer, as \"Name <address>\"")
set(CPACK_PACKAGE_VENDOR "the vexlor authors")
set(CPACK_PACKAGE_CONTACT "${VEXLOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEXLOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Macintosh PICT converter and image plug-in")
set(CPACK_STRIP_FILES ON)
# cpack leaves the package in packages/ of the build tree, apart from the
# build's own files.
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME vexlor)
  set(CPACK_PACKAGE_FILE_NAME vexlor-${PROJECT_VERSION}-win32)
  # Unzipped, everything lands in one folder named like the package.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME pictconv)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The long description; CPack puts the summary above it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "pictconv converts Macintosh PICT pictures (1-bit bilevel, 8-bit indexed
and 24-bit direct colour, PackBits-compressed) to BMP, PNG and netpbm and
back, and shows what a PICT file holds. It does all PICT reading and
writing through the vexlor32 image file-format plug-in, which the package
installs in a directory of its own for pictconv alone.")
  # Dependencies come from the libraries the binaries link, not from a list.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The Debian files a binary package carries: its copyright and changelog,
  # and the user's documents: the README for pictconv's users (the
  # project's README.md is the developers') and an example. As Debian's
  # policy asks, the changelog is compressed, and any of the others that
  # grows past 4 KiB; examples/ keeps its script as a plain text file.
  set(deb_doc ${PROJECT_BINARY_DIR}/debian-doc)
  set(deb_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${deb_doc}/changelog @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${deb_doc}/copyright COPYONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/README.in ${deb_doc}/README @ONLY)
  set(deb_compressed ${deb_doc}/changelog.gz)
  set(deb_plain ${deb_doc}/copyright)
  file(SIZE ${deb_doc}/README readme_bytes)
  if(readme_bytes GREATER 4096)
    list(APPEND deb_compressed ${deb_doc}/README.gz)
  else()
    list(APPEND deb_plain ${deb_doc}/README)
  endif()
  foreach(gz IN LISTS deb_compressed)
    string(REGEX REPLACE "\\.gz$" "" plain ${gz})
    add_custom_command(OUTPUT ${gz}
      COMMAND ${VEXLOR_GZIP} -9 -n -k -f ${plain}
      DEPENDS ${plain}
      VERBATIM)
  endforeach()
  add_custom_target(debian_doc ALL DEPENDS ${deb_compressed})
  install(FILES ${deb_plain} ${deb_compressed} DESTINATION ${deb_docdir})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/examples/convert-mac-archive
          DESTINATION ${deb_docdir}/examples
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Lintian reports the libraries the plug-in links in as embedded; they are
  # meant to be.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})
  # No maintainer scripts: the libraries lie in a private folder that the
  # plug-in and pictconv find through their run paths, where ldconfig has
  # nothing to do. CPack calls ldconfig for any library under /usr/lib and
  # has no switch for it, so its scripts are taken out of the package it made.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/no-maintainer-scripts.cmake)
endif()

include(CPack)
