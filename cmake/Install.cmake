# Installation: the engine-side client libraries as a CMake package
# (find_package(TidewellHosts) gives TidewellHosts::fx_client,
# TidewellHosts::synth_client and the C interface TidewellHosts::hosts_c) and a pkg-config file, and the programs and
# tools when they are built.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_tidewell_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/TidewellHosts)

# The client's headers need C++20 (span, atomic_ref).
foreach(_client tidewell_fx_client tidewell_synth_client tidewell_child_supervisor)
  target_compile_features(${_client} PUBLIC cxx_std_20)
endforeach()
set_target_properties(tidewell_fx_client PROPERTIES EXPORT_NAME fx_client)
set_target_properties(tidewell_synth_client PROPERTIES EXPORT_NAME synth_client)
set_target_properties(tidewell_child_supervisor PROPERTIES EXPORT_NAME child_supervisor)
set_target_properties(tidewell_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(tidewell_common PROPERTIES EXPORT_NAME common)
set_target_properties(tidewell_hosts_c PROPERTIES EXPORT_NAME hosts_c)
set_target_properties(tidewell_api PROPERTIES EXPORT_NAME api)

# The libraries are C++ inside: a program linked as C gets the C++ runtime
# (what the C++ compiler links beyond what the C compiler does) after them.
# The platform library comes last on every link line, so it carries it.
set(_tidewell_cxx_runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM _tidewell_cxx_runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_DUPLICATES _tidewell_cxx_runtime)
target_link_libraries(tidewell_platform INTERFACE "$<$<LINK_LANGUAGE:C>:${_tidewell_cxx_runtime}>")
list(TRANSFORM _tidewell_cxx_runtime PREPEND -l OUTPUT_VARIABLE _tidewell_cxx_runtime_flags)
list(JOIN _tidewell_cxx_runtime_flags " " TIDEWELL_CXX_RUNTIME_LIBS)

install(TARGETS tidewell_api tidewell_fx_client tidewell_synth_client tidewell_hosts_c tidewell_child_supervisor tidewell_common
  tidewell_platform
  EXPORT TidewellHostsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT TidewellHostsTargets NAMESPACE TidewellHosts:: DESTINATION ${_tidewell_package_dir})

# The public headers: one folder, include/tidewell, namespace tidewell only.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/include/tidewell DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TidewellHostsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TidewellHostsConfig.cmake INSTALL_DESTINATION ${_tidewell_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TidewellHostsConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TidewellHostsConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TidewellHostsConfigVersion.cmake DESTINATION ${_tidewell_package_dir})

# The system libraries the platform library links (platform/CMakeLists.txt).
if(WIN32)
  set(TIDEWELL_SYSTEM_LIBS "-lwinmm -lavrt -luser32 -lole32")
else()
  set(TIDEWELL_SYSTEM_LIBS "-lpthread -lrt")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tidewell-hosts.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tidewell-hosts.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tidewell-hosts.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

foreach(_program rackrunner synthcell fxrender synthrender tidewell-scan)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
