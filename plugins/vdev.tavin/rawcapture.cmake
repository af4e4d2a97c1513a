# Raw capture and the peer-link watcher: tandem recording over the processor-to-processor link.
list(APPEND TAVIN_SOURCES
  p2pthread.cpp p2pthread.h
  rawcapture.cpp rawcapture.h)
cmake_language(DEFER CALL target_link_libraries tavin PUBLIC msgschema)

zel_add_test(NAME tavin_rawcapture_test QT SANITIZE
  SOURCES tests/rawcapture_test.cpp
  LIBS tavin)
