# Installs the build into a scratch prefix and runs each installed plugin in
# ffmpeg with nothing pointing at the build: the plugins must load
# libquexal through their RPATH and find QXdata under share/quexal.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ScratchInstall.cmake)
unset(ENV{QUEXAL_DATA})
unset(ENV{LD_LIBRARY_PATH})
set(ENV{HOME} ${WORK_DIR})  # no ~/.frei0r-1 of the user's
set(ENV{FREI0R_PATH} ${prefix}/lib/frei0r-1)

set(source -f lavfi -i testsrc=size=64x48:rate=5 -frames:v 2)
run(ffmpeg -nostdin -hide_banner -loglevel error -y ${source} -vf format=bgra -f rawvideo ${WORK_DIR}/plain.bgra)
foreach(plugin colour lens fire mask background)
  set(params "")
  if(plugin STREQUAL "mask")
    set(params ":filter_params=|hat|pixelate")
  elseif(plugin STREQUAL "background")
    set(params ":filter_params=|0.5")
  endif()
  run(ffmpeg -nostdin -hide_banner -loglevel error -y ${source}
      -vf format=bgra,frei0r=filter_name=quexal_${plugin}${params} -f rawvideo ${WORK_DIR}/${plugin}.bgra)
  if(NOT run_output STREQUAL "")
    message(FATAL_ERROR "quexal_${plugin} installed in ${prefix} complained:\n${run_output}")
  endif()
endforeach()
foreach(plugin colour lens fire)
  file(SHA256 ${WORK_DIR}/plain.bgra plain)
  file(SHA256 ${WORK_DIR}/${plugin}.bgra changed)
  if(plain STREQUAL changed)
    message(FATAL_ERROR "the installed quexal_${plugin} left the frames unchanged")
  endif()
endforeach()
