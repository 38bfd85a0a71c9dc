#pragma once

#include "tools/common/PluginFolders.h"
#include "tools/scan/PluginInfo.h"

#include <string>
#include <vector>

/// Scans one plug-in in a child process of its own (this program again, with
/// "--probe"), so that a plug-in that crashes or hangs while it is loaded is
/// reported instead of ending the scan.
class ProbeRunner {
public:
    ProbeRunner(std::string selfPath, int timeoutMs);

    /// What the child found; one "crashed", "timeout" or "failed" entry when it
    /// found nothing.
    std::vector<PluginInfo> scan(const PluginFolders::Candidate& candidate);

    /// The child's side: probes `path` and writes one record per plug-in to
    /// standard output. Its exit code: 0 when it found a plug-in, 1 otherwise.
    static int probe(const std::string& format, const std::string& path);

private:
    std::string selfPath;
    int timeoutMs;
    int runs = 0;
};
