#pragma once

#include "platform/NativeWindow.h"

#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>

class JuceFxEngine;

/// The top-level window of one slot's open editor. The editor stays owned by
/// the slot: the window only shows it and watches it through a safe pointer,
/// so an editor deleted by the engine simply leaves the window empty and is
/// never touched again. Created, placed and deleted on the GUI thread.
class PluginWindow : public juce::DocumentWindow {
public:
    PluginWindow(std::int32_t slot, JuceFxEngine& engine, juce::AudioProcessorEditor& editor);
    ~PluginWindow() override;
    PluginWindow(const PluginWindow&) = delete;
    PluginWindow& operator=(const PluginWindow&) = delete;

    /// Queues a Close of the slot's editor; the window goes on a later tick.
    void closeButtonPressed() override;

    /// Puts the window's outer top-left corner at (x, y), with the outer size
    /// that fits the editor, and holds it there on later calls. `w` and `h`
    /// are the anchor's extent and do not size the window.
    void snapToAnchor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);

    /// The native handle of the window's peer; 0 without one.
    platform::WindowId nativeHandle() const;

    /// The editor shown; null once the slot has deleted it.
    juce::AudioProcessorEditor* shownEditor() const { return editor.getComponent(); }

    const std::int32_t slot;

private:
    void place(const char* what, std::int32_t x, std::int32_t y, const platform::WindowRect& outer);
    void learnCorrection(
        std::int32_t x, std::int32_t y, const platform::WindowRect& current, const platform::WindowRect& outer);

    JuceFxEngine& engine;
    juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
    std::int32_t snappedX = 0;
    std::int32_t snappedY = 0;
    std::int32_t snappedWidth = 0;
    std::int32_t snappedHeight = 0;
    bool snapped = false;
    /// What the window manager adds to a requested position, learnt from
    /// where the window came to lie (see snapToAnchor).
    std::int32_t correctionX = 0;
    std::int32_t correctionY = 0;
    /// The window has been seen where the latest placement put it.
    bool seenInPlace = false;
};
