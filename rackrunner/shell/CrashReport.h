#pragma once

/// Installs the process-wide crash filter that writes one "[CRASH] ..." line
/// for the first unhandled fault of the process, whichever thread raises it.
void installRackrunnerCrashFilter() noexcept;
