#pragma once

/// Writes one host line to standard output; the format begins with
/// "[synthcell] " and ends with "\n".
[[gnu::format(printf, 1, 2)]] void hostLog(const char* format, ...);

/// Like hostLog, then flushes standard output.
[[gnu::format(printf, 1, 2)]] void hostLogFlushed(const char* format, ...);
