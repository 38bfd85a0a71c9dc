#pragma once

/// Marks a function of a loadable library as one its host looks up by name (a
/// plug-in's entry point), in a library built with everything else hidden.
#if defined(_WIN32)
#define PLATFORM_LIBRARY_EXPORT __declspec(dllexport)
#else
#define PLATFORM_LIBRARY_EXPORT __attribute__((visibility("default")))
#endif
