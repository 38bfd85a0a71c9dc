# JUCE's Windows build with MinGW-w64: the modules of the patched copy that
# scripts/fetch-deps --win32 prepares, with Debian 13's newer graphics headers,
# the image libraries cross-built there, and our wrapper headers.
set(JUCE_MODULES_DIR "${TIDEWELL_CACHE}/juce-win32/modules")
set(_win64_libs "${TIDEWELL_CACHE}/win64-libs/current")
set(_mingw_headers "${TIDEWELL_CACHE}/mingw-w64-common/include")
foreach(required "${JUCE_MODULES_DIR}/juce_core/juce_core.h" "${_win64_libs}/lib/libpng16.a"
                 "${_mingw_headers}/d2d1_3.h")
  if(NOT EXISTS "${required}")
    message(FATAL_ERROR "${required} not found; run scripts/fetch-deps --win32")
  endif()
endforeach()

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

add_library(tidewell_juce STATIC ${_juce_sources} ${CMAKE_CURRENT_LIST_DIR}/juce/JuceUuids.cpp)
# The wrappers come first: they include the headers they stand for.
target_include_directories(tidewell_juce BEFORE PRIVATE ${CMAKE_CURRENT_LIST_DIR}/juce ${_mingw_headers})
target_include_directories(tidewell_juce SYSTEM PUBLIC ${JUCE_MODULES_DIR}
  ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
target_include_directories(tidewell_juce SYSTEM PRIVATE ${_win64_libs}/include)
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
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_CHECK_MEMORY_LEAKS=0
  JUCE_ALLOW_MINGW=1
  JUCE_64BIT=1
  NTDDI_VERSION=0x0A00000B
  $<$<CONFIG:Debug>:DEBUG=1>
  $<$<CONFIG:Debug>:_DEBUG=1>
  $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
foreach(m IN LISTS _juce_modules)
  list(APPEND _juce_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(tidewell_juce PUBLIC ${_juce_defs})
# JUCE's own units as GNU C++17. The prelude goes into everything that
# includes JUCE's headers.
set_source_files_properties(${_juce_sources} PROPERTIES COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX>:-std=gnu++17>")
target_compile_options(tidewell_juce PUBLIC
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/juce/JucePrelude.h>")
target_compile_options(tidewell_juce PRIVATE -w)
target_compile_options(tidewell_juce PUBLIC -Wa,-mbig-obj)
target_link_libraries(tidewell_juce PUBLIC
  ${_win64_libs}/lib/libpng16.a ${_win64_libs}/lib/libjpeg.a ${_win64_libs}/lib/libz.a
  Threads::Threads
  d2d1 d3d11 dxgi dwrite dcomp dwmapi sapi
  gdi32 user32 kernel32 comdlg32 comctl32 shell32 shlwapi ole32 oleaut32 uuid
  imm32 winmm wininet ws2_32 version iphlpapi dbghelp advapi32 rpcrt4 vfw32 winspool usp10 setupapi)
