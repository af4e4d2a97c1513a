# TavinDevice: the board object, its widgets, routes and stages.
list(APPEND TAVIN_SOURCES
  routestate.h routestate.cpp
  tavindevice.h tavindevice.cpp tavindevice_widgets.cpp tavindevice_services.cpp tavindevice_memory.cpp
  tavindevice_routes.cpp tavindevice_paths.cpp tavindevice_stages.cpp tavindevice_codec.cpp tavindevice_tsg.cpp tavindevice_sequencer.cpp
  tavindevice_convert.cpp)

zel_add_test(NAME tavindevice_test QT SOURCES tests/tavindevice_test.cpp tests/boardfixture.h LIBS tavin)
zel_add_test(NAME tavinroutes_test QT SOURCES tests/tavinroutes_test.cpp tests/boardfixture.h LIBS tavin)
zel_add_test(NAME tavinconvert_test QT SOURCES tests/tavinconvert_test.cpp tests/boardfixture.h LIBS tavin)
zel_add_test(NAME tavinroutemodes_test QT SOURCES tests/tavinroutemodes_test.cpp tests/boardfixture.h LIBS tavin)
zel_add_program(NAME tavin-route-sim QT SOURCES tools/tavin-route-sim.cpp LIBS tavin)
