# Plug-in entry, factory, engine, device threads and firmware designs.
list(APPEND TAVIN_SOURCES
  firmware.cpp firmware.h
  firmwareinfo.cpp firmwareinfo.h)

zel_add_test(NAME tavin_firmware_test QT SANITIZE
  SOURCES tests/firmware_test.cpp
  LIBS tavin)

list(APPEND TAVIN_SOURCES
  framethread.cpp framethread.h)

zel_add_test(NAME tavin_framethread_test QT SANITIZE
  SOURCES tests/framethread_test.cpp
  LIBS tavin)
