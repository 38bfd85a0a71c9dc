#pragma once

#include "platform/FaultGuard.h"

#include <ostream>
#include <string>

/// The lines that describe a caught fault: the registers, a look at the
/// strings that rcx and rdx point to, the module that faulted and the return
/// addresses found in the stack as the guard copied it at the fault. Numbers
/// in lower-case hexadecimal.
void writeCrashReport(std::ostream& out, const platform::FaultRecord& fault);

/// The file name (the part after the last "/") of the module that contains
/// `address`; empty outside every module.
std::string moduleNameAt(const void* address);

/// "<bad>" for a null pointer or when 64 bytes at it cannot be read;
/// otherwise the text up to its first zero byte, at most 64 bytes, each byte
/// outside 0x20 to 0x7e shown as "?".
std::string previewString(const void* address);
