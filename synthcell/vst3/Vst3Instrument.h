#pragma once

#include "common/TransportRecord.h"
#include "synthcell/host/INativeInstrument.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct LoadedVst3Plugin;

/// Hosts one VST3 instrument through the VST 3 SDK's hosting classes.
class Vst3Instrument final : public INativeInstrument {
public:
    Vst3Instrument();
    // Has to be defined where LoadedVst3Plugin is complete, because destroying the unique_ptr
    // deletes the object; defaulting it here would break code that sees only the forward
    // declaration.
    ~Vst3Instrument() override;

    void setChannel(std::uint32_t newChannel) noexcept { channel = newChannel; }
    /// Renders in the SDK's offline process mode (before setup and loading).
    void setOffline(bool value) noexcept { offline = value; }
    /// The class to load from a bundle with several, by name or class id
    /// (before loading); empty: the first instrument class.
    void setClassChoice(std::string choice) { classChoice = std::move(choice); }
    /// Loads and starts the plug-in; true at once when one is loaded already.
    bool loadPlugin(const std::string& pluginPath, double newSampleRate);

    bool setup(double newSampleRate, std::uint32_t maxBlockSize) override;
    void noteOn(std::uint32_t midiChannel, std::uint32_t note, float velocity, std::int32_t sampleOffset) override;
    void noteOff(std::uint32_t midiChannel, std::uint32_t note, std::int32_t sampleOffset) override;
    void controlChange(std::uint32_t midiChannel, std::uint32_t controller, std::uint32_t value) override;
    void programChange(std::uint32_t midiChannel, std::uint32_t program) override;
    void pitchBend(std::uint32_t midiChannel, std::uint32_t value) override;
    bool openGUI(NativeWindow parent) override;
    void closeGUI() override;
    bool reload() override;
    bool prepareGUI(NativeWindow parent) override;
    bool attachView(NativeWindow parent) override;
    void guiIdle() override { }
    bool isGUIOpen() override;
    void captureState() override;
    void restoreState() override;
    std::string getSerializedState() override;
    void loadSerializedState(const std::string& text) override;
    void process(float* left, float* right, std::uint32_t frames) override;
    void setTransport(const TransportRecord* transport) noexcept override;
    NoteOffReach noteOffReach() const noexcept override { return NoteOffReach::everyChannel; }
    bool embedsEditorAtStartUp() const noexcept override { return true; }

private:
    struct LoadProgress;

    void unload();
    void applyParameter(std::uint32_t id, double normalized);
    std::optional<std::uint32_t> mappedParameter(std::uint32_t controllerNumber);
    std::uint32_t searchFallbackParameter();
    void processChunk(float* left, float* right, std::uint32_t frames);
    void prepareContext(std::uint32_t frames);

    std::unique_ptr<LoadedVst3Plugin> plugin;
    std::string path;
    std::string classChoice;
    double sampleRate = 44100.0;
    std::uint32_t blockSize = 256;
    bool offline = false;
    bool loaded = false;
    bool editorOpen = false;
    bool reloadBeforeOpen = false;
    std::uint32_t channel = 0;
    /// The transport of the frames the next process call renders; none: the
    /// fixed context of an engine that gives none.
    std::optional<TransportRecord> blockTransport;
    std::int64_t renderedFrames = 0; ///< every frame rendered so far, for the continuous time
    std::vector<std::uint8_t> componentState;
    std::vector<std::uint8_t> controllerState;
};
