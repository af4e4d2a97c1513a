# Input detector and input state decoding.
list(APPEND TAVIN_SOURCES
  inputconfig.cpp inputconfig.h)

zel_add_test(NAME tavin_inputconfig_test QT SOURCES tests/inputconfig_test.cpp LIBS tavin)
