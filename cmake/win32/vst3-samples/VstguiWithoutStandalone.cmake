# Runs after project(vstsdk) and replaces the SDK's VSTGUI macro before the
# SDK calls it: the editors are built without VSTGUI's standalone parts.
macro(smtg_add_vstgui_subdirectory vstgui_SOURCE_DIR)
  set(VSTGUI_DISABLE_UNITTESTS 1)
  set(VSTGUI_STANDALONE OFF)
  set(VSTGUI_STANDALONE_EXAMPLES OFF)
  set(VSTGUI_TOOLS OFF)
  add_subdirectory(${vstgui_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/VSTGUI.build)
endmacro()
