# tidewell_program_manifest(target): on Windows, gives a program that has no
# resources of its own the shared manifest (cmake/win32/manifest): the UTF-8
# active code page, so that its narrow strings and file calls are UTF-8 as
# everywhere else, and long paths. Nothing elsewhere.
function(tidewell_program_manifest target)
  if(WIN32)
    set(_folder ${PROJECT_SOURCE_DIR}/cmake/win32/manifest)
    target_sources(${target} PRIVATE ${_folder}/program.rc)
    set_source_files_properties(${_folder}/program.rc TARGET_DIRECTORY ${target} PROPERTIES
      OBJECT_DEPENDS ${_folder}/program.manifest)
  endif()
endfunction()
