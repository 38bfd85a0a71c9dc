# The engine-side client of the instrument host (synthcell). It includes the
# exchange block's layout from synthcell and links neither JUCE nor the SDK.
add_library(tidewell_synth_client STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SynthCellClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PublishedStateReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SynthCellRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SynthClientWake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecoveringSynthCell.cpp)
target_include_directories(tidewell_synth_client PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
target_link_libraries(tidewell_synth_client PUBLIC tidewell_child_supervisor tidewell_common tidewell_platform)
