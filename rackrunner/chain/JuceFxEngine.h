#pragma once

#include "rackrunner/chain/BlockPlayHead.h"
#include "rackrunner/chain/EditorSlot.h"
#include "rackrunner/chain/FxChainEntry.h"

#include <atomic>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// The effect chain: one VST3 plug-in node per usable chain entry, wired in
/// series in stereo between the graph's input and output. Also holds the
/// per-slot editor table and its command queue.
///
/// `prepare` and `release` run on the GUI thread (JUCE's message thread);
/// `processStereo` and the latency queries run on the exchange loop thread,
/// never at the same time as prepare or release.
///
/// Only the GUI thread changes the editor table (other threads only drop
/// captured state). It takes `slotsMutex` to publish a change and never holds
/// it across a call into a plug-in, so other threads never wait on a plug-in.
class JuceFxEngine {
public:
    JuceFxEngine() = default;
    ~JuceFxEngine();
    JuceFxEngine(const JuceFxEngine&) = delete;
    JuceFxEngine& operator=(const JuceFxEngine&) = delete;

    /// Builds and prepares the graph from `chain`. Nothing changes when it is
    /// prepared already with the same values. GUI thread.
    void prepare(std::uint32_t sampleRate, std::int32_t blockSize);

    /// Processes one stereo run in place; leaves it untouched while not
    /// prepared. Up to 4 × blockSize samples. Exchange loop thread; no allocation.
    void processStereo(float* left, float* right, std::int32_t numSamples);

    /// The same for one block, whose effects are told `transport` through
    /// their play head (none: no position) when the chain was prepared with
    /// `transport` set. Exchange loop thread; no allocation.
    void processBlock(
        float* left, float* right, std::int32_t numSamples, const std::optional<TransportRecord>& transport);

    /// Graph latency in samples, 0 while not prepared.
    std::int32_t totalLatency() const noexcept;

    /// One latency in samples per chain slot, 0 where the slot has no plug-in.
    std::vector<std::int32_t> slotLatencies() const;

    /// Tears the graph down, deleting editors and plug-ins. GUI thread.
    void release();

    // Editor table and queue; see EditorOp.

    /// Appends one command; a Capture goes through queueCapture. Any thread.
    void queueEditorCommand(std::uint32_t slot, std::int32_t op, std::int32_t width, std::int32_t height);

    /// Discards the state the slot holds, then appends a Capture of it. The
    /// returned request number is what takeCapturedState asks for, so bytes
    /// of an earlier capture that finished late are never taken for these.
    /// Any thread.
    std::uint64_t queueCapture(std::uint32_t slot);

    /// Queues a Close for every open editor. Any thread.
    void closeAllEditors();

    /// Executes the queued commands, then the due open retries. GUI thread.
    void pumpEditorCommands();

    std::uint32_t editorSlotCount();
    bool isEditorOpen(std::uint32_t slot);
    bool isEditorShown(std::uint32_t slot);
    /// The slot's editor, null when none. GUI thread.
    juce::AudioProcessorEditor* editorForSlot(std::uint32_t slot);
    bool anyEditorOpen();
    /// Queued commands, an open editor or a pending retry exist. GUI thread.
    bool hasPendingEditorWork();

    /// Replaces the editor table with one slot per processor (null: a slot
    /// without a plug-in), for processors that the caller owns and keeps alive
    /// until the next prepare or release drops the table. GUI thread.
    void useEditorProcessors(const std::vector<juce::AudioProcessor*>& processors);

    /// Bytes of the last Capture of `slot`, cleared by the call; empty when
    /// none. With a `request` from queueCapture, only bytes that answer that
    /// request are handed out, and older ones are dropped. Any thread.
    std::string takeCapturedState(std::uint32_t slot, std::uint64_t request = kAnyCapture);
    static constexpr std::uint64_t kAnyCapture = 0;

    /// Without a display, every Open is refused with a log line and editors
    /// never get created. Set by the GUI thread before its first tick.
    void setEditorsAvailable(bool available) noexcept { editorsAvailable = available; }

    /// Filled by the job reader before the first prepare; read-only afterwards.
    std::vector<FxChainEntry> chain;
    /// Set with the chain: every plug-in is told the render is not real time.
    bool offline = false;
    /// Set with the chain: every plug-in gets the play head of processBlock's
    /// transport. Without it no play head is set, as for an engine that gives
    /// no transport.
    bool transport = false;

private:
    bool buildSlot(std::size_t index, juce::AudioProcessorGraph::Node::Ptr& previous);
    void connectStereo(juce::AudioProcessorGraph::NodeID from, juce::AudioProcessorGraph::NodeID to);
    void executeCommand(const EditorCommand& command);
    void openEditor(EditorSlot& slot, const EditorCommand& command);
    void closeEditor(EditorSlot& slot, std::uint32_t index);
    void showEditor(EditorSlot& slot, bool visible);
    void captureState(EditorSlot& slot, const EditorCommand& command);
    void runOpenRetries(std::int64_t nowMs);
    void removeRetry(std::uint32_t slot);

    juce::AudioProcessorGraph graph;
    juce::AudioBuffer<float> ioBuffer;
    std::uint32_t sampleRate = 0;
    std::int32_t blockSize = 0;
    bool prepared = false;
    std::vector<juce::AudioProcessorGraph::Node::Ptr> nodes;
    std::vector<std::int32_t> latencies;
    std::int32_t graphLatency = 0;
    std::vector<EditorSlot> editorSlots;
    std::vector<EditorCommand> pendingCommands;
    std::mutex slotsMutex;
    std::mutex commandsMutex;
    std::vector<OpenRetry> openRetries;
    std::atomic<std::uint64_t> lastCaptureRequest { 0 };
    std::atomic<bool> editorsAvailable { true };
    juce::MidiBuffer noMidi;
    BlockPlayHead playHead;
};
