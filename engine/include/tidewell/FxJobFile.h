#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tidewell {

/// The job file that tells rackrunner its sample rate, block size and effect
/// chain. Slot numbers used by commands and reports are positions in `chain`.
class FxJobFile {
public:
    struct Slot {
        std::string type = "vst3";
        std::string path; ///< plug-in bundle path, UTF-8
        std::string presetB64 {}; ///< Base64 preset or state; empty for none
        bool bypass = false;
        /// The class of a bundle with several, by name or class id; written
        /// as "class" only when set (empty: the bundle's first class).
        std::string pluginClass {};
    };

    std::uint32_t sampleRate = 48000;
    std::uint32_t blockSize = 256;
    /// An offline render: the plug-ins are told so (their non-real-time
    /// paths may be slower and better). Written only when set.
    bool offline = false;
    /// The transport block's name, which the client sets when the engine
    /// gives the transport; written only when set.
    std::string transportBlock {};
    std::vector<Slot> chain;

    /// The job as JSON text.
    std::string toJson() const;

    /// Writes the JSON text to `path`, replacing the file. False with the
    /// reason in `error` when it cannot be written completely.
    bool writeTo(const std::string& path, std::string& error) const;

    /// `text` as the inside of a JSON string: quotes, backslashes and control
    /// characters escaped, and square brackets written as \u005b and \u005d so
    /// that a reader which finds the chain array by counting brackets is not
    /// misled by a path that contains one.
    static std::string escape(const std::string& text);
};

} // namespace tidewell
