// Preloaded into the test processes of the sanitizer run: every library
// opened with dlopen stays mapped after dlclose (RTLD_NODELETE), so that a
// leak inside a plug-in that the host has already unloaded still names the
// plug-in's module, which the leak suppressions match. Built without the
// sanitizers: it is preloaded into every program the tests start.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

typedef void* (*OpenFunction)(const char*, int);

void* dlopen(const char* file, int flags)
{
    static OpenFunction next = NULL;
    if (next == NULL)
        next = (OpenFunction)dlsym(RTLD_NEXT, "dlopen");
    return next != NULL ? next(file, flags | RTLD_NODELETE) : NULL;
}
