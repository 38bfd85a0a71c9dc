# What JUCE's Windows build with MinGW-w64 adds to cmake/Juce.cmake's library:
# Debian 13's newer graphics headers, the image libraries that
# scripts/fetch-deps --win32 cross-builds, our wrapper headers, and the
# Windows settings.
set(_win64_libs "${TIDEWELL_CACHE}/win64-libs/current")
set(_mingw_headers "${TIDEWELL_CACHE}/mingw-w64-common/include")
foreach(required "${_win64_libs}/lib/libpng16.a" "${_mingw_headers}/d2d1_3.h")
  if(NOT EXISTS "${required}")
    message(FATAL_ERROR "${required} not found; run scripts/fetch-deps --win32")
  endif()
endforeach()

target_sources(tidewell_juce PRIVATE ${CMAKE_CURRENT_LIST_DIR}/juce/JuceUuids.cpp)
# The wrappers come first: they include the headers they stand for.
target_include_directories(tidewell_juce BEFORE PRIVATE ${CMAKE_CURRENT_LIST_DIR}/juce ${_mingw_headers})
target_include_directories(tidewell_juce SYSTEM PRIVATE ${_win64_libs}/include)
target_compile_definitions(tidewell_juce PUBLIC
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_ALLOW_MINGW=1
  JUCE_64BIT=1
  NTDDI_VERSION=0x0A00000B)
# JUCE's own units as GNU C++17. The prelude goes into everything that
# includes JUCE's headers.
set_source_files_properties(${_juce_sources} PROPERTIES COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX>:-std=gnu++17>")
target_compile_options(tidewell_juce PUBLIC
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/juce/JucePrelude.h>")
target_compile_options(tidewell_juce PUBLIC -Wa,-mbig-obj)
target_link_libraries(tidewell_juce PUBLIC
  ${_win64_libs}/lib/libpng16.a ${_win64_libs}/lib/libjpeg.a ${_win64_libs}/lib/libz.a
  Threads::Threads
  d2d1 d3d11 dxgi dwrite dcomp dwmapi sapi
  gdi32 user32 kernel32 comdlg32 comctl32 shell32 shlwapi ole32 oleaut32 uuid
  imm32 winmm wininet ws2_32 version iphlpapi dbghelp advapi32 rpcrt4 vfw32 winspool usp10 setupapi)
