#pragma once

#include "synthcell/host/INativeInstrument.h"
#include "synthcell/vst2/Vst2Interface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct LoadedVst2Plugin;

/// Hosts one VST2 instrument through its entry point, dispatcher and
/// processReplacing. Plug-ins call back through audioMasterCallback, from
/// any of their threads; everything else runs on the host's main thread.
class Vst2Instrument final : public INativeInstrument {
public:
    Vst2Instrument();
    ~Vst2Instrument() override;

    void setChannel(std::uint32_t newChannel) noexcept { channel = newChannel; }
    /// Answers the plug-in that it renders offline (its process level).
    void setOffline(bool value) noexcept { offline.store(value, std::memory_order_relaxed); }
    bool isOffline() const noexcept { return offline.load(std::memory_order_relaxed); }
    /// Loads the library and creates the effect; the start sequence follows in setup.
    bool loadPlugin(const std::string& pluginPath, double newSampleRate);

    bool setup(double newSampleRate, std::uint32_t maxBlockSize) override;
    void noteOn(std::uint32_t midiChannel, std::uint32_t note, float velocity, std::int32_t sampleOffset) override;
    void noteOff(std::uint32_t midiChannel, std::uint32_t note, std::int32_t sampleOffset) override;
    void controlChange(std::uint32_t midiChannel, std::uint32_t controller, std::uint32_t value) override;
    void programChange(std::uint32_t midiChannel, std::uint32_t program) override;
    void pitchBend(std::uint32_t midiChannel, std::uint32_t value) override;
    bool openGUI(NativeWindow parent) override { return attachView(parent); }
    void closeGUI() override;
    bool reload() override { return true; }
    bool prepareGUI(NativeWindow) override { return true; }
    bool attachView(NativeWindow parent) override;
    void guiIdle() override;
    bool isGUIOpen() override { return editorOpen; }
    void captureState() override;
    void restoreState() override;
    std::string getSerializedState() override;
    void loadSerializedState(const std::string& text) override;
    void process(float* left, float* right, std::uint32_t frames) override;
    /// Publishes the block's time record for the plug-in's time requests;
    /// none: they are answered as an engine without a transport has them.
    void setTransport(const TransportRecord* transport) noexcept override;
    NoteOffReach noteOffReach() const noexcept override { return NoteOffReach::ownChannel; }
    bool embedsEditorAtStartUp() const noexcept override { return false; }

    // What the host callback answers the plug-in; safe from any thread.
    double currentSampleRate() const noexcept { return sampleRate.load(std::memory_order_relaxed); }
    std::uint32_t currentBlockSize() const noexcept { return blockSize.load(std::memory_order_relaxed); }
    /// The effect's uniqueID; none before the entry point has answered.
    bool pluginUniqueId(std::int32_t& id) const noexcept;
    /// The loaded effect, for an embedding host that talks to the plug-in
    /// directly; null before loading.
    vst2::AEffect* effect() const noexcept { return loadedEffect.load(std::memory_order_acquire); }
    /// The folder of the plug-in path, or null when the path has no "/".
    const char* pluginDirectoryText() const noexcept;

private:
    vst2::AEffect* runEntryPoint(vst2::EntryPoint entry);
    bool usable(vst2::AEffect* effect, const std::string& pluginPath);
    void unload();
    void closeEffect(vst2::AEffect* effect);
    std::string askText(std::int32_t opcode);
    void logLoaded();
    void sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t deltaFrames);
    void fitWindowToEditor(NativeWindow parent);
    float* alignedScratch(std::vector<float>& scratch, std::uint32_t frames);
    void prepareInputs(std::size_t inputs, std::uint32_t frames);
    void prepareOutputs(std::size_t outputs, float* left, float* right, std::uint32_t frames);

    std::unique_ptr<LoadedVst2Plugin> plugin;
    std::string path;
    std::string pluginDirectory;
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<std::uint32_t> blockSize { 512 };
    std::atomic<vst2::AEffect*> loadedEffect { nullptr };
    std::atomic<bool> offline { false };
    bool loaded = false;
    bool editorOpen = false;
    NativeWindow editorParent = nullptr;
    std::uint32_t channel = 0;
    // The transport given for the last block, to tell a jump from playing on.
    bool hadTransport = false;
    bool wasPlaying = false;
    std::int64_t lastPosition = 0;
    std::int64_t playedOnPosition = 0; ///< where that block's transport ends

    std::vector<float> inputScratchA;
    std::vector<float> inputScratchB;
    std::vector<float> furtherInputs;
    std::vector<float> extraOutputs;
    // The pointer lists handed to processReplacing, kept between blocks so
    // that rendering does not allocate.
    std::vector<float*> inputList;
    std::vector<float*> outputList;
};
