# The warning flags of our own code, in one target. Every target this project
# defines links it, privately and only inside the build (the installed package
# passes nothing of it on): tidewell_link_warnings(), deferred to the end of
# the configure, links it to every library, module and program defined below
# the project's folder, so a target added later gets it as well. Third-party
# code keeps its own flags: JUCE, the VST 3 SDK and GoogleTest are built by
# the targets named in _tidewell_third_party (or from folders outside the
# project) and come in through system include folders.
add_library(tidewell_warnings INTERFACE)
target_compile_options(tidewell_warnings INTERFACE -Wall -Wextra)
# With the sanitizers GCC 12 flags std::regex's own std::function members as
# maybe uninitialised in every test that builds a regex; it is wrong there.
if(TIDEWELL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tidewell_warnings INTERFACE -Wno-maybe-uninitialized)
endif()

set(_tidewell_third_party tidewell_juce tidewell_vst3sdk)

function(_tidewell_targets_below folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${child}" NORMALIZE ours)
    if(ours)
      _tidewell_targets_below(${child} child_targets)
      list(APPEND targets ${child_targets})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tidewell_link_warnings)
  _tidewell_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       AND NOT target IN_LIST _tidewell_third_party)
      target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:tidewell_warnings>)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tidewell_link_warnings)
