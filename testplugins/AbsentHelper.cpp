// A library that the TP_NEEDS_LIBRARY variants of the test plug-ins import,
// built into a folder of its own where no loader looks: those plug-ins are
// files that are there and still do not load, because a library they need
// is missing.
#ifdef _WIN32
#define TP_EXPORT extern "C" __declspec(dllexport)
#else
#define TP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TP_EXPORT int tidewellAbsentHelper() { return 1; }
