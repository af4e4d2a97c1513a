# TavinDevice: the board object, its widgets, routes and stages.
list(APPEND TAVIN_SOURCES
  routestate.h routestate.cpp
  tavindevice.h tavindevice.cpp tavindevice_widgets.cpp tavindevice_services.cpp tavindevice_memory.cpp
  tavindevice_routes.cpp tavindevice_paths.cpp tavindevice_stages.cpp tavindevice_codec.cpp tavindevice_tsg.cpp tavindevice_sequencer.cpp
  tavindevice_convert.cpp)

zel_add_test(NAME tavindevice_test QT SOURCES tests/tavindevice_test.cpp tests/boardfixture.h LIBS tavin)
zel_add_test(NAME tavinroutes_test QT SANITIZE SOURCES tests/tavinroutes_test.cpp tests/boardfixture.h LIBS tavin)
zel_add_test(NAME tavinconvert_test QT SANITIZE SOURCES tests/tavinconvert_test.cpp tests/boardfixture.h LIBS tavin)
zel_add_test(NAME tavinroutemodes_test QT SANITIZE SOURCES tests/tavinroutemodes_test.cpp tests/boardfixture.h LIBS tavin)
zel_add_program(NAME tavin-route-sim QT SOURCES tools/tavin-route-sim.cpp LIBS tavin)
# The tracer over every route mode for HD, 2K and quad 4K set-ups.
add_test(NAME tavin_route_sim_modes
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/route_sim_modes.sh $<TARGET_FILE:tavin-route-sim>)
set_tests_properties(tavin_route_sim_modes PROPERTIES TIMEOUT 120)
zel_test_cost(tavin_route_sim_modes)
