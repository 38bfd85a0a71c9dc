# Builds the JUCE modules that the effect bridge and the tools use as one
# static library, straight from the module sources (no juceaide). The modules,
# their sources and the settings are the same on every platform; what each
# platform adds (its JUCE copy, system libraries and settings) comes after.
if(WIN32)
  # The patched copy that scripts/fetch-deps --win32 prepares.
  set(JUCE_MODULES_DIR "${TIDEWELL_CACHE}/juce-win32/modules")
  set(_juce_fetch "scripts/fetch-deps --win32")
else()
  set(JUCE_MODULES_DIR "${TIDEWELL_CACHE}/juce/modules")
  set(_juce_fetch "scripts/fetch-deps")
endif()
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_core/juce_core.h")
  message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR}; run ${_juce_fetch}")
endif()

set(_juce_modules
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
  juce_gui_extra juce_audio_basics juce_audio_processors juce_audio_formats)

set(_juce_sources
  ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
  ${JUCE_MODULES_DIR}/juce_core/juce_core_CompilationTime.cpp
  ${JUCE_MODULES_DIR}/juce_events/juce_events.cpp
  ${JUCE_MODULES_DIR}/juce_data_structures/juce_data_structures.cpp
  ${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp
  ${JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Harfbuzz.cpp
  ${JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Sheenbidi.c
  ${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp
  ${JUCE_MODULES_DIR}/juce_gui_extra/juce_gui_extra.cpp
  ${JUCE_MODULES_DIR}/juce_audio_basics/juce_audio_basics.cpp
  ${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp
  ${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp)

set(_juce_defs
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_DARK_SPLASH_SCREEN=0
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_VST=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_ARA=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_INCLUDE_FLAC_CODE=0
  JUCE_INCLUDE_OGGVORBIS_CODE=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_CHECK_MEMORY_LEAKS=0
  $<$<CONFIG:Debug>:DEBUG=1>
  $<$<CONFIG:Debug>:_DEBUG=1>
  $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
foreach(m IN LISTS _juce_modules)
  list(APPEND _juce_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()

add_library(tidewell_juce STATIC ${_juce_sources})
target_include_directories(tidewell_juce SYSTEM PUBLIC ${JUCE_MODULES_DIR}
  ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
target_compile_definitions(tidewell_juce PUBLIC ${_juce_defs})
target_compile_options(tidewell_juce PRIVATE -w)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/win32/JuceWindows.cmake)
  return()
endif()

# Linux: the system's image, font and X11 libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_SYSLIBS REQUIRED IMPORTED_TARGET
  freetype2 fontconfig zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg x11 xext xrandr xinerama xcursor)
target_compile_definitions(tidewell_juce PUBLIC
  JUCE_USE_XSHM=1
  JUCE_USE_XRENDER=0
  JUCE_USE_XINERAMA=1
  JUCE_USE_XRANDR=1
  JUCE_USE_XCURSOR=1)
target_link_libraries(tidewell_juce PUBLIC PkgConfig::JUCE_SYSLIBS Threads::Threads ${CMAKE_DL_LIBS} rt)
set_target_properties(tidewell_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
