/*
 * Formats host messages printf-style onto standard output; the flushed variant pushes the line out
 * at once when output is buffered.
 */
#include "synthcell/host/HostLog.h"

#include <cstdarg>
#include <cstdio>

void hostLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

void hostLogFlushed(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}
