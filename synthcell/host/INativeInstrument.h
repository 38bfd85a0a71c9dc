#pragma once

#include "synthcell/host/NoteOffReach.h"

#include <cstdint>
#include <string>

/// A native window handle: a window handle on Windows, an X11 window id elsewhere.
using NativeWindow = void*;

struct TransportRecord;

/// The operations through which the host drives its one instrument plug-in.
/// Every operation is called from the host's main thread only.
class INativeInstrument {
public:
    /// Unloads the plug-in completely and frees everything the back-end owns.
    virtual ~INativeInstrument() = default;

    virtual bool setup(double sampleRate, std::uint32_t maxBlockSize) = 0;
    virtual void noteOn(std::uint32_t channel, std::uint32_t note, float velocity, std::int32_t sampleOffset) = 0;
    virtual void noteOff(std::uint32_t channel, std::uint32_t note, std::int32_t sampleOffset) = 0;
    virtual void controlChange(std::uint32_t channel, std::uint32_t controller, std::uint32_t value) = 0;
    virtual void programChange(std::uint32_t channel, std::uint32_t program) = 0;
    virtual void pitchBend(std::uint32_t channel, std::uint32_t value) = 0;
    virtual bool openGUI(NativeWindow parent) = 0;
    virtual void closeGUI() = 0;
    virtual bool reload() = 0;
    virtual bool prepareGUI(NativeWindow parent) = 0;
    virtual bool attachView(NativeWindow parent) = 0;
    virtual void guiIdle() = 0;
    virtual bool isGUIOpen() = 0;
    virtual void captureState() = 0;
    virtual void restoreState() = 0;
    virtual std::string getSerializedState() = 0;
    virtual void loadSerializedState(const std::string& text) = 0;
    virtual void process(float* left, float* right, std::uint32_t frames) = 0;
    /// The transport at the first frame of the frames the next process call
    /// renders, copied; null: none, and the plug-in gets what it gets from an
    /// engine that gives no transport. Called before every process call; it
    /// neither allocates nor waits.
    virtual void setTransport(const TransportRecord* transport) noexcept = 0;

    /// What a note-off handed to noteOff releases in the plug-in.
    virtual NoteOffReach noteOffReach() const noexcept = 0;
    /// True when the editor is embedded in the host window at start-up and
    /// the window is shown only once an editor is in it; false when the
    /// editor is opened on the engine's first OPEN_GUI.
    virtual bool embedsEditorAtStartUp() const noexcept = 0;

protected:
    INativeInstrument() = default;
    INativeInstrument(const INativeInstrument&) = delete;
    INativeInstrument& operator=(const INativeInstrument&) = delete;
};
