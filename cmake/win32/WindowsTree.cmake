# The Windows build (MinGW-w64, cmake/mingw-w64.cmake): both programs, the
# engine-side libraries, the tools and the test plug-ins as Windows binaries,
# installed as the Linux build installs them.
# rackrunner and the tools need JUCE's Windows build, which is large: it is
# built only with TIDEWELL_WIN32_JUCE (scripts/test-win64 sets it), from the
# copy that scripts/fetch-deps --win32 patches.
enable_language(RC)
option(TIDEWELL_WIN32_JUCE "Build rackrunner and the tools with JUCE for Windows" OFF)

add_subdirectory(platform)
add_subdirectory(common)
add_subdirectory(synthcell)
add_subdirectory(engine)
if(TIDEWELL_WIN32_JUCE)
  include(cmake/Juce.cmake)
  add_subdirectory(rackrunner)
  add_subdirectory(tools)
endif()
if(TIDEWELL_TESTS)
  enable_testing()
  add_subdirectory(testplugins)
  add_subdirectory(tests/win64)
endif()
# The figures under Wine (bench/wine-bench): built with the tests, never run by them.
if(TIDEWELL_TESTS AND TIDEWELL_WIN32_JUCE)
  add_subdirectory(bench)
endif()
include(cmake/Install.cmake)
