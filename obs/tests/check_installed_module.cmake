# Installs the build into a scratch prefix and runs the headless host on the
# installed module with nothing pointing at the build: it must sit where
# Debian's OBS looks, resolve libquexal through its RPATH and find QXdata
# under the prefix's share/quexal.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ScratchInstall.cmake)
set(module ${prefix}/${PLUGIN_DIR}/quexal-obs.so)
set(data ${prefix}/share/obs/obs-plugins/quexal-obs)
foreach(file ${module} ${data}/locale/en-US.ini)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{QUEXAL_DATA})
run(ldd ${module})
if(NOT run_output MATCHES "libquexal.so[.0-9]* => ${prefix}/")
  message(FATAL_ERROR "the installed module does not find the installed libquexal:\n${run_output}")
endif()
set(ENV{QUEXAL_OBS_MODULE} ${module})
set(ENV{QUEXAL_OBS_MODULE_DATA} ${data})
run(${TEST_PROGRAM} --gtest_filter=ObsFilters.ColourLensAndFireEqualTheSessionApi)
