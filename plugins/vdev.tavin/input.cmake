# Input detector and input state decoding.
list(APPEND TAVIN_SOURCES
  inputconfig.cpp inputconfig.h
  inputdetector.cpp inputdetector.h)

zel_add_test(NAME tavin_inputconfig_test QT SOURCES tests/inputconfig_test.cpp LIBS tavin)
zel_add_test(NAME tavin_inputstate_test QT SOURCES tests/inputstate_test.cpp LIBS tavin)
zel_add_test(NAME tavin_inputdetector_test QT SOURCES tests/inputdetector_test.cpp LIBS tavin)
