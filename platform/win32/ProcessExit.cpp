#include "platform/ProcessExit.h"

#include "platform/win32/WindowsApi.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform {

// The C runtime's _exit ends in ExitProcess, which still calls every
// library's DLL_PROCESS_DETACH under the loader lock, the plug-in's among
// them, whose code the stuck thread may be running or whose locks it may
// hold. TerminateProcess skips all of that.
void exitProcessNow(int code) noexcept
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code); // only if the system refused
}

} // namespace platform
