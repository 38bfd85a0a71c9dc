# Builds the parts of the VST 3 SDK that an instrument host needs (the plug-in
# interfaces, the base library, the hosting classes and their helpers) as one
# static library, straight from the SDK sources in the dependency cache.
# Never link this library into a binary that also links JUCE: both define
# classes of the same names (HostApplication, FObject, MemoryStream, ...).
if(TARGET tidewell_vst3sdk)
  return()
endif()

set(VST3SDK_DIR "${TIDEWELL_CACHE}/vst3sdk/src")
if(NOT EXISTS "${VST3SDK_DIR}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST 3 SDK not found in ${VST3SDK_DIR}; run scripts/fetch-deps")
endif()

set(_sdk_hosting "${VST3SDK_DIR}/public.sdk/source/vst/hosting")
if(WIN32)
  set(_sdk_module_os ${_sdk_hosting}/module_win32.cpp)
elseif(APPLE)
  set(_sdk_module_os ${_sdk_hosting}/module_mac.mm)
else()
  set(_sdk_module_os ${_sdk_hosting}/module_linux.cpp)
endif()

set(_sdk_sources
  # plug-in interfaces
  ${VST3SDK_DIR}/pluginterfaces/base/conststringtable.cpp
  ${VST3SDK_DIR}/pluginterfaces/base/coreiids.cpp
  ${VST3SDK_DIR}/pluginterfaces/base/funknown.cpp
  ${VST3SDK_DIR}/pluginterfaces/base/ustring.cpp
  # base library
  ${VST3SDK_DIR}/base/source/baseiids.cpp
  ${VST3SDK_DIR}/base/source/fbuffer.cpp
  ${VST3SDK_DIR}/base/source/fdebug.cpp
  ${VST3SDK_DIR}/base/source/fdynlib.cpp
  ${VST3SDK_DIR}/base/source/fobject.cpp
  ${VST3SDK_DIR}/base/source/fstreamer.cpp
  ${VST3SDK_DIR}/base/source/fstring.cpp
  ${VST3SDK_DIR}/base/source/timer.cpp
  ${VST3SDK_DIR}/base/source/updatehandler.cpp
  ${VST3SDK_DIR}/base/thread/source/fcondition.cpp
  ${VST3SDK_DIR}/base/thread/source/flock.cpp
  # common helpers
  ${VST3SDK_DIR}/public.sdk/source/common/commoniids.cpp
  ${VST3SDK_DIR}/public.sdk/source/common/memorystream.cpp
  # hosting classes
  ${_sdk_hosting}/connectionproxy.cpp
  ${_sdk_hosting}/eventlist.cpp
  ${_sdk_hosting}/hostclasses.cpp
  ${_sdk_hosting}/module.cpp
  ${_sdk_module_os}
  ${_sdk_hosting}/parameterchanges.cpp
  ${_sdk_hosting}/pluginterfacesupport.cpp
  ${_sdk_hosting}/plugprovider.cpp
  ${_sdk_hosting}/processdata.cpp
  # utilities the hosting classes use
  ${VST3SDK_DIR}/public.sdk/source/vst/utility/stringconvert.cpp
  ${VST3SDK_DIR}/public.sdk/source/vst/vstinitiids.cpp)

add_library(tidewell_vst3sdk STATIC ${_sdk_sources})
target_include_directories(tidewell_vst3sdk SYSTEM PUBLIC ${VST3SDK_DIR})
target_compile_definitions(tidewell_vst3sdk PUBLIC
  $<$<CONFIG:Debug>:DEVELOPMENT=1>
  $<$<NOT:$<CONFIG:Debug>>:RELEASE=1>)
target_compile_features(tidewell_vst3sdk PUBLIC cxx_std_17)
if(MSVC)
  target_compile_options(tidewell_vst3sdk PRIVATE /w)
else()
  target_compile_options(tidewell_vst3sdk PRIVATE -w)
endif()
set_target_properties(tidewell_vst3sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(WIN32)
  target_link_libraries(tidewell_vst3sdk PUBLIC ole32)
else()
  target_link_libraries(tidewell_vst3sdk PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endif()
