/*
 * Lists the processes of one system snapshot; an empty optional means that none could be taken.
 */
#include "platform/ProcessList.h"

#include "platform/win32/WideText.h"

#include <tlhelp32.h>

namespace platform {

std::optional<std::vector<ProcessEntry>> processSnapshot()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<ProcessEntry> processes;
    PROCESSENTRY32W entry {};
    // Process32FirstW fails unless the size is set, which would leave the list empty.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        ProcessEntry process;
        process.pid = entry.th32ProcessID;
        // The parent may have ended already and its id been reused.
        process.parentPid = entry.th32ParentProcessID;
        process.imageName = win32::narrow(entry.szExeFile);
        processes.push_back(std::move(process));
    }
    CloseHandle(snapshot);
    return processes;
}

} // namespace platform
