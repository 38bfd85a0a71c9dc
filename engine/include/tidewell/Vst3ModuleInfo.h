#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell {

/// What a VST3 bundle says about its audio classes in its
/// Contents/Resources/moduleinfo.json, read without loading the plug-in.
/// Bundles without that file (older SDKs, some frameworks) tell nothing.
class Vst3ModuleInfo {
public:
    enum class Kind { unknown, effect, instrument };

    /// The module info of the bundle at `path` (the bundle folder or a file
    /// inside it); none when it has no readable module info.
    static std::optional<Vst3ModuleInfo> read(const std::string& path);

    /// The audio classes of a module info text, in the factory's order; none
    /// when the text has no class list.
    static std::optional<Vst3ModuleInfo> parse(std::string_view text);

    /// One audio class of the module.
    struct AudioClass {
        std::string name;
        std::string classId; ///< the "CID": 32 hexadecimal digits
        bool instrument = false; ///< its sub-categories name an instrument
    };

    /// The kind of the first audio class: the one an effect host loads.
    Kind firstClassKind() const;
    /// Instrument when any audio class is one: an instrument host picks it.
    Kind instrumentHostKind() const;
    /// The kind of the class `choice` names (by name or id, see
    /// Vst3ClassChoice); the first class's kind when `choice` is empty,
    /// unknown when no class matches.
    Kind chosenClassKind(std::string_view choice) const;

    /// One flag per audio class: its sub-categories name an instrument.
    const std::vector<bool>& instrumentClasses() const noexcept { return instruments; }
    /// The audio classes in the factory's order.
    const std::vector<AudioClass>& audioClasses() const noexcept { return classes; }

private:
    std::vector<bool> instruments;
    std::vector<AudioClass> classes;
};

} // namespace tidewell
