# The project's version as a header for the programs' --version: only the
# targets given to tidewell_version_header see it, so a new version rebuilds
# their entry points alone.
configure_file(${CMAKE_CURRENT_LIST_DIR}/TidewellVersion.h.in ${PROJECT_BINARY_DIR}/generated/TidewellVersion.h @ONLY)
function(tidewell_version_header target)
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated)
endfunction()
