# The installed client package, used from outside the project.
add_test(NAME Package.ClientOnlyInstallServesAnOutsideConsumer
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package-check
  -P ${CMAKE_CURRENT_SOURCE_DIR}/package/CheckInstall.cmake)
set_tests_properties(Package.ClientOnlyInstallServesAnOutsideConsumer PROPERTIES TIMEOUT 600)
