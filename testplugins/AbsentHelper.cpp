// A library that the TP_NEEDS_LIBRARY variants of the test plug-ins import,
// built into a folder of its own where no loader looks: those plug-ins are
// files that are there and still do not load, because a library they need
// is missing.

#include "platform/LibraryExport.h"

#define TP_EXPORT extern "C" PLATFORM_LIBRARY_EXPORT

TP_EXPORT int tidewellAbsentHelper() { return 1; }
