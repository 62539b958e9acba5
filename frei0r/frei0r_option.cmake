# Decides whether the frei0r plugins (frei0r/) are built: by default when
# frei0r.h (Debian's frei0r-plugins-dev) is installed.
find_path(QUEXAL_FREI0R_INCLUDE_DIR frei0r.h)
set(quexal_frei0r_default OFF)
if(QUEXAL_FREI0R_INCLUDE_DIR)
  set(quexal_frei0r_default ON)
endif()
option(QUEXAL_BUILD_FREI0R "Build the frei0r plugins (frei0r/)" ${quexal_frei0r_default})
if(QUEXAL_BUILD_FREI0R AND NOT QUEXAL_FREI0R_INCLUDE_DIR)
  message(FATAL_ERROR "QUEXAL_BUILD_FREI0R needs frei0r.h: install frei0r-plugins-dev (scripts/setup.sh does)")
elseif(NOT QUEXAL_BUILD_FREI0R AND NOT QUEXAL_FREI0R_INCLUDE_DIR)
  message(STATUS "frei0r plugins not built: frei0r.h not found; install frei0r-plugins-dev")
endif()
