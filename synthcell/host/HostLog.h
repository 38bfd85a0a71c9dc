#pragma once

#if defined(__GNUC__)
#define SYNTHCELL_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define SYNTHCELL_PRINTF_FORMAT
#endif

/// Writes one host line to standard output; the format begins with
/// "[synthcell] " and ends with "\n".
void hostLog(const char* format, ...) SYNTHCELL_PRINTF_FORMAT;

/// Like hostLog, then flushes standard output.
void hostLogFlushed(const char* format, ...) SYNTHCELL_PRINTF_FORMAT;
