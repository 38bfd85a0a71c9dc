#pragma once

#include <string>

namespace platform {

/// How a child process ended, in words, from the code ChildProcess::waitForExit
/// gave: "ended by signal 11" for 128 + a signal number, "ended by exception
/// 0xC0000005" for a Windows exception code (0xC0000000 and up), otherwise
/// "exited with code 3".
std::string describeExitCode(int code);

} // namespace platform
