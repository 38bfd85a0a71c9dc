# Editor windows: queue rules in-process, windows under a private X server,
# and real plug-in editors through the real rackrunner.

find_package(X11 REQUIRED)

# The stand-in workstation: the name of its executable is what rackrunner
# looks for.
add_executable(tidewell-daw fixtures/tidewell-daw.cpp)
target_link_libraries(tidewell-daw PRIVATE tidewell_fx_client X11::X11)
set_target_properties(tidewell-daw PROPERTIES OUTPUT_NAME tidewell-daw)
