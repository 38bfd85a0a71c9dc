#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

/// How a user names one class of a VST3 bundle that holds several: by its
/// name, or by its class id, the 32 hexadecimal digits that the bundle's
/// module info and tidewell-scan show. Both hosts and the tools use this
/// one rule, so that a choice means the same class everywhere.
class Vst3ClassChoice {
public:
    /// True when `choice` names the class called `name` with id `classId`:
    /// the id in any letter case, or the name exactly or in another case.
    static bool matches(std::string_view choice, std::string_view name, std::string_view classId);

    /// True when `text` has the form of a class id: 32 hexadecimal digits.
    static bool isClassId(std::string_view text);

    /// The number JUCE keeps as a VST3 description's `uniqueId` for the class
    /// with id `classId` (a hash of its four 32-bit words); none when
    /// `classId` is no class id.
    static std::optional<std::int32_t> juceUniqueId(std::string_view classId);
};
