# The device's audio thread and VBI thread.
list(APPEND TAVIN_SOURCES
  audiothread.cpp audiothread.h
  vbithread.cpp vbithread.h)

zel_add_test(NAME tavin_audiothread_test QT SANITIZE
  SOURCES tests/audiothread_test.cpp
  LIBS tavin)
