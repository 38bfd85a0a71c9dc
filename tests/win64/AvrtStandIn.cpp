// Stands in for avrt.dll beside a copy of rackrunner.exe: the multimedia
// class scheduler refuses every thread, as a Windows without its service
// does. (Wine's own avrt always says yes.)
#include <windows.h>

extern "C" __declspec(dllexport) HANDLE WINAPI AvSetMmThreadCharacteristicsW(LPCWSTR, LPDWORD)
{
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
}

extern "C" __declspec(dllexport) BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE)
{
    // Never called for a refused registration; a call is an error to see.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
