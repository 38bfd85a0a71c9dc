#pragma once

#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <string>

/// Editor operations, numbered as the control commands send them.
enum class EditorOp : std::int32_t { Open = 0, Close = 1, Show = 2, Hide = 3, Resize = 4, Capture = 5 };

/// One chain position's editor and flags. Deleting the slot deletes its editor.
struct EditorSlot {
    juce::AudioProcessor* processor = nullptr; ///< not owned; null without a plug-in
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool open = false;
    bool visible = true;
    std::string captured; ///< last captured state bytes
    std::uint64_t capturedFor = 0; ///< the capture request `captured` answers
};

/// A queued editor request.
struct EditorCommand {
    std::uint32_t slot = 0;
    std::int32_t op = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t request = 0; ///< a Capture's request number, see JuceFxEngine::queueCapture
};

/// A failed open waiting for its next try.
struct OpenRetry {
    std::int32_t slot = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t dueMs = 0;
    std::int32_t attempts = 0;
};
