# Included right after the top-level project() by scripts/check-win32
# (CMAKE_PROJECT_tidewell_hosts_INCLUDE), so only that cross build gets the
# Windows smoke program and the strict warnings below.
if(NOT WIN32)
  return()
endif()

# With the VST2 host's crash report, which needs only the platform layer.
add_executable(PlatformSmoke ${CMAKE_CURRENT_LIST_DIR}/PlatformSmoke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../synthcell/vst2/CrashReport.cpp)
# Set here: the top-level C++ standard is set only after this file runs.
set_target_properties(PlatformSmoke PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
# The platform targets are defined later, in platform/; names resolve at generate time.
target_link_libraries(PlatformSmoke PRIVATE tidewell_platform_host shell32)

# Warnings are errors for our own targets only (the ones that link the
# warnings target, cmake/Warnings.cmake), never for third-party code.
function(tidewell_win32_strict_warnings)
  target_compile_options(tidewell_warnings INTERFACE -Werror)
endfunction()
cmake_language(DEFER CALL tidewell_win32_strict_warnings)
