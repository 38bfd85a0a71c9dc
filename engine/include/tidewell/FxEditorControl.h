#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewell {

class FxBridgeClient;

/// The engine's editor remote for one running rackrunner: opens, shows,
/// hides, resizes and closes a slot's plug-in editor, anchors its window, and
/// captures the slot's plug-in state through the capture file. Commands go
/// through the client's command ring; rackrunner carries them out on its GUI
/// thread shortly after. Same thread rules as the client.
class FxEditorControl {
public:
    /// `jobPath` is the job file the client launched rackrunner with.
    FxEditorControl(FxBridgeClient& client, std::string jobPath);

    /// A width of 0 keeps the editor's own size. Sizes run from 0 to 4095.
    bool open(std::int32_t slot, std::int32_t width = 0, std::int32_t height = 0);
    bool close(std::int32_t slot);
    bool show(std::int32_t slot);
    bool hide(std::int32_t slot);
    bool resize(std::int32_t slot, std::int32_t width, std::int32_t height);

    /// Holds the slot's window with its outer top-left corner at (x, y).
    /// `width` and `height` describe the anchor; they do not size the window.
    bool setAnchor(std::int32_t slot, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

    struct Capture {
        std::int32_t slot = 0;
        std::string presetB64; ///< the state as Base64 text, usable as a job slot's preset
    };

    /// Asks for the slot's state and waits up to `timeoutMs` for the capture
    /// file. None when the plug-in gave no state in time or the file is not
    /// a capture file. An earlier capture file is removed first.
    std::optional<Capture> capture(std::int32_t slot, int timeoutMs = 5000);

    /// The capture file of the job: its path with ".preset.json" appended.
    std::string captureFilePath() const { return captureFilePathFor(jobPath); }
    static std::string captureFilePathFor(const std::string& jobPath);

    /// The command value that carries an editor size: width·4096 + height.
    /// None outside 0..4095.
    static std::optional<float> packSize(std::int32_t width, std::int32_t height);

    /// The slot and Base64 text of a capture file's contents; none when the
    /// text is not exactly one capture line.
    static std::optional<Capture> parseCaptureFile(const std::string& text);

private:
    bool sendSized(std::int32_t slot, std::string_view word, std::int32_t width, std::int32_t height);

    FxBridgeClient& client;
    std::string jobPath;
};

} // namespace tidewell
