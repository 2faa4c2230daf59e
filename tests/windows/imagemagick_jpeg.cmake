# ImageMagick's -compress JPEG pictures through pictconv.exe and vexlor32.dll
# under Wine: the BMP written must hold exactly the pixels ImageMagick decodes
# from the PICT. ImageMagick runs on the build machine as a black box, to
# write the pictures and to decode both files to PPM.
#
#   cmake -DCONVERT=/usr/bin/convert -DWINE=<wine> -DWINEPREFIX=<prefix>
#         -DPICTCONV=<pictconv.exe> -DWORK=<folder> -P imagemagick_jpeg.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS ${CONVERT})
  message("${CONVERT} is not installed (scripts/setup installs imagemagick): skipped")
  return()
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(must)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${rc}): ${out}${err}")
  endif()
endfunction()

foreach(size 23x5 1x1 333x217 1200x40)
  set(pict ${WORK}/theirs_${size}.pct)
  set(bmp ${WORK}/ours_${size}.bmp)
  must(${CONVERT} -size ${size} plasma:red-blue -type TrueColor -compress JPEG ${pict})
  must(${CMAKE_COMMAND} -E env WINEPREFIX=${WINEPREFIX} WINEDEBUG=-all ${WINE} ${PICTCONV} ${pict} ${bmp})
  must(${CONVERT} ${pict} -depth 8 ${WORK}/theirs_${size}.ppm)
  must(${CONVERT} ${bmp} -depth 8 ${WORK}/ours_${size}.ppm)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/theirs_${size}.ppm
                          ${WORK}/ours_${size}.ppm RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${size}: the DLL reads other pixels than ImageMagick")
  endif()
endforeach()
message("ImageMagick's JPEG pictures read alike through the DLL")
