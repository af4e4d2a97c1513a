# Ancillary metadata generator and camera metadata.
list(APPEND TAVIN_SOURCES
  metadatagenerator.cpp metadatagenerator_camera.cpp metadatagenerator.h
  redcamera.cpp redcamera.h)

find_package(PkgConfig REQUIRED)
pkg_check_modules(LTC REQUIRED IMPORTED_TARGET ltc)
zel_add_test(NAME tavin_metadata_test QT SANITIZE
  SOURCES tests/metadatagenerator_test.cpp
  LIBS tavin PkgConfig::LTC)
