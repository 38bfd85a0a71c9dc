#pragma once

#include <optional>
#include <string_view>

namespace tidewell {

/// The kind of plug-in synthcell hosts: a VST3 bundle or a VST2 library
/// ("--vst2" on its command line).
enum class PluginFormat { vst3, vst2 };

/// The format's name as listings and the tools write it: "vst3" or "vst2".
constexpr std::string_view formatName(PluginFormat format) noexcept
{
    return format == PluginFormat::vst2 ? "vst2" : "vst3";
}

/// The format a name gives; none for any text but "vst3" and "vst2".
constexpr std::optional<PluginFormat> parseFormat(std::string_view name) noexcept
{
    for (PluginFormat format : { PluginFormat::vst3, PluginFormat::vst2 }) {
        if (name == formatName(format))
            return format;
    }
    return std::nullopt;
}

} // namespace tidewell
