# Plug-in entry, factory, engine, device threads and firmware designs.
list(APPEND TAVIN_SOURCES
  firmware.cpp firmware.h
  firmwareinfo.cpp firmwareinfo.h)

zel_add_test(NAME tavin_firmware_test QT SANITIZE
  SOURCES tests/firmware_test.cpp
  LIBS tavin)

list(APPEND TAVIN_SOURCES
  framethread.cpp framethread.h)

# Threads that outlive a shortened stop wait are abandoned on purpose (never freed while running), and
# Qt keeps events queued to them: leak reports there are expected, so leak checking is off for these two.
zel_add_test(NAME tavin_framethread_test QT SANITIZE
  SOURCES tests/framethread_test.cpp
  LIBS tavin
  ENV ASAN_OPTIONS=detect_leaks=0)

# The device main thread.
list(APPEND TAVIN_SOURCES
  mainthread.cpp mainthread.h
  mainthread_capture.cpp
  mainthread_playback.cpp
  mainthread_housekeeping.cpp
  mainthreadstats.cpp mainthreadstats.h)

# Helpers of the device threads that are not in the tree yet build from standin/.
foreach(part vbithread audiothread)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${part}.h)
    list(APPEND TAVIN_SOURCES standin/${part}.cpp standin/${part}.h)
    set(TAVIN_STANDINS ON)
  endif()
endforeach()
if(TAVIN_STANDINS)
  # Searched after the plug-in's own folder, so a real header always wins.
  cmake_language(DEFER CALL target_include_directories tavin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/standin)
endif()

list(APPEND TAVIN_SOURCES
  devicethreadlink.h
  engine.cpp engine.h
  factory.cpp factory.h)
list(APPEND TAVIN_PLUGIN_SOURCES plugin.cpp)

zel_add_test(NAME tavin_engine_test QT SANITIZE
  SOURCES tests/engine_test.cpp
  LIBS tavin
  ENV ASAN_OPTIONS=detect_leaks=0)

# Loads the built plug-in through the framework's loader.
zel_add_test(NAME tavin_plugin_test QT
  SOURCES tests/plugin_test.cpp
  LIBS dax)
if(TARGET tavin_plugin_test)
  add_dependencies(tavin_plugin_test vdev.tavin)
  target_compile_definitions(tavin_plugin_test PRIVATE TAVIN_PLUGIN_FILE="$<TARGET_FILE:vdev.tavin>")
endif()

# Threads that outlive a stop wait are left running on purpose; leak checking is off as for the frame thread.
zel_add_test(NAME tavin_mainthread_test QT SANITIZE
  SOURCES tests/mainthread_test.cpp
  LIBS tavin
  ENV ASAN_OPTIONS=detect_leaks=0)

zel_add_bench(NAME tavin_mainthread_bench QT
  SOURCES bench/mainthread_bench.cpp
  LIBS tavin)
