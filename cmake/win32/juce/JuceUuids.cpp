// MinGW's __uuidof of an expression takes the expression's type, so where
// JUCE asks it of a smart pointer it needs the interface's identifier under
// the smart pointer's type. The references are in other units: these are the
// definitions they link to.
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_CORE_INCLUDE_COM_SMART_PTR 1
#include <juce_core/juce_core.h>

#include <dxgi.h>

template <> const GUID& __mingw_uuidof<juce::ComSmartPtr<IDXGIDevice>>() { return __mingw_uuidof<IDXGIDevice>(); }
template <> const GUID& __mingw_uuidof<juce::ComSmartPtr<IDXGISurface>>() { return __mingw_uuidof<IDXGISurface>(); }
