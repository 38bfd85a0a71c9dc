#pragma once

#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// One remembered plug-in description, keyed by path and modification time.
struct DescCacheEntry {
    std::string path;
    std::int64_t mtime = 0;
    std::string name;
    std::int32_t uniqueId = 0;
    std::int32_t deprecatedUid = 0;
};

/// The cache file: "TidewellDAW/juce_vst3_desc_cache.json" in the user's
/// application data folder.
juce::File descCacheFile();

/// Reads the cache file; empty on any failure.
std::vector<DescCacheEntry> loadDescCache();

/// The file text for `list`, with "\n" line ends.
std::string descCacheText(const std::vector<DescCacheEntry>& list);

/// Rewrites the cache file from `list` through a temporary file; failures
/// are swallowed.
void saveDescCache(const std::vector<DescCacheEntry>& list);

/// The process-wide description cache: loaded on first use, only ever grows.
/// Used on the GUI thread only (inside prepare).
class DescCache {
public:
    static DescCache& instance();

    /// A description for `path`: from the list when its path and modification
    /// time match, otherwise from a scan whose first result is remembered.
    std::optional<juce::PluginDescription> lookup(const std::string& path);

    /// A description for the class of `path` that `choice` names (by name or
    /// class id, see Vst3ClassChoice): always from a scan, and never
    /// remembered, since the file keeps one class per path for every reader.
    /// None when the bundle holds no such class.
    std::optional<juce::PluginDescription> lookupClass(const std::string& path, const std::string& choice);

    /// Writes the file when a lookup appended since the last call.
    void saveIfChanged();

    /// Number of scans done by this process (for the log and tests).
    int scanCount() const noexcept { return scans; }

private:
    DescCache();

    std::vector<DescCacheEntry> list;
    bool changed = false;
    int scans = 0;
};
