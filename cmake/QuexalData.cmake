# Assembles the data folder the library reads at initialisation from the
# cascades Debian's opencv-data ships. The eye cascade goes by the name the
# library asks for.
find_path(QUEXAL_CASCADE_DIR haarcascade_frontalface_alt.xml
  PATHS /usr/share/opencv4/haarcascades /usr/share/opencv/haarcascades
        ${OpenCV_INSTALL_PATH}/share/opencv4/haarcascades
  NO_DEFAULT_PATH)
if(NOT QUEXAL_CASCADE_DIR)
  message(FATAL_ERROR "Haar cascades not found: install opencv-data (scripts/setup.sh does)")
endif()

set(QUEXAL_DATA_DIR ${CMAKE_BINARY_DIR}/QXdata)
configure_file(${QUEXAL_CASCADE_DIR}/haarcascade_frontalface_alt.xml
               ${QUEXAL_DATA_DIR}/haarcascade_frontalface_alt.xml COPYONLY)
configure_file(${QUEXAL_CASCADE_DIR}/haarcascade_eye.xml
               ${QUEXAL_DATA_DIR}/eye_8.xml COPYONLY)

# The neural models (converted by tools/models, kept in the tree) with their
# licence and notice; installed with the rest of QXdata.
foreach(file selfie_segmentation.onnx selfie_segmentation_landscape.onnx
             face_detection_short_range.onnx face_detection_full_range.onnx face_landmark.onnx
             LICENSE NOTICE)
  configure_file(${PROJECT_SOURCE_DIR}/data/models/${file}
                 ${QUEXAL_DATA_DIR}/models/${file} COPYONLY)
endforeach()
