/*
 * Runs a chain of VST3 plug-ins as a JUCE graph, stereo in, slots in series, stereo out, and
 * manages the plug-ins' editors. prepare builds the graph and the slot table, the process methods
 * push blocks through it, and release takes everything down, editors first. Editor requests are
 * only queued under commandsMutex; pumpEditorCommands carries them out on its own thread.
 * slotsMutex guards the slot table for readers on other threads. The two locks are never held
 * together, and neither is held while an editor or a plug-in's state is created, read or
 * destroyed.
 */
#include "rackrunner/chain/JuceFxEngine.h"

#include "common/PluginLoadCheck.h"
#include "platform/FileSystem.h"

#include "rackrunner/chain/DescCache.h"
#include "rackrunner/chain/SlotPreset.h"
#include "rackrunner/exchange/FxProtocol.h"

#include "platform/Clock.h"

#include <algorithm>
#include <iostream>

using Graph = juce::AudioProcessorGraph;

namespace {

// Asks the graph to apply each change at once rather than at a later update.
constexpr auto kSync = Graph::UpdateKind::sync;

std::int64_t nowMs() { return platform::monotonicNs() / 1'000'000; }

} // namespace

JuceFxEngine::~JuceFxEngine() { release(); }

void JuceFxEngine::prepare(std::uint32_t newSampleRate, std::int32_t newBlockSize)
{
    // The same format again keeps the built graph, the plug-ins' state and the open editors.
    if (prepared && newSampleRate == sampleRate && newBlockSize == blockSize)
        return;
    // Must come before the two assignments below, since release sets both fields back to 0.
    release();
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    graph.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    graph.setNonRealtime(offline);
    // The graph hands its play head to every node it processes; without the
    // transport it has none.
    playHead.prepare(sampleRate);
    if (transport)
        graph.setPlayHead(&playHead);

    using IO = Graph::AudioGraphIOProcessor;
    auto input = graph.addNode(std::make_unique<IO>(IO::audioInputNode), {}, kSync);
    auto output = graph.addNode(std::make_unique<IO>(IO::audioOutputNode), {}, kSync);

    // Both are indexed by chain position, so a slot that is left out or fails keeps its place with
    // a null node and a latency of 0.
    nodes.assign(chain.size(), nullptr);
    latencies.assign(chain.size(), 0);
    DescCache& cache = DescCache::instance();

    // The node the next one is wired to. buildSlot moves it on only when it succeeds, so a slot
    // left out is bridged: with the middle one of three bypassed, the path is input, slot 0, slot
    // 2, output.
    Graph::Node::Ptr previous = input;
    for (std::size_t i = 0; i < chain.size(); ++i)
        buildSlot(i, previous);
    // Once after all slots, so a chain with several new plug-ins writes the file a single time.
    cache.saveIfChanged();

    {
        std::lock_guard guard(slotsMutex);
        editorSlots = std::vector<EditorSlot>(chain.size());
        for (std::size_t i = 0; i < chain.size(); ++i) {
            // A borrowed pointer: the graph node owns the processor, and release drops this table
            // before it clears the graph.
            if (nodes[i] != nullptr)
                editorSlots[i].processor = nodes[i]->getProcessor();
        }
    }

    // With no slot built, previous is still the input, and the audio passes straight through.
    connectStereo(previous->nodeID, output->nodeID);
    // Room for blocks of up to four times the nominal size: with a block size of 512, the graph
    // and the buffer are ready for 2048 samples.
    graph.prepareToPlay(sampleRate, 4 * blockSize);
    ioBuffer.setSize(2, 4 * blockSize, false, false, true);
    // Asked only after prepareToPlay, because a plug-in may settle its latency when it learns the
    // sample rate and block size.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (nodes[i] != nullptr)
            latencies[i] = nodes[i]->getProcessor()->getLatencySamples();
    }
    graphLatency = graph.getLatencySamples();
    prepared = true;
}

// Loads one plug-in and wires it behind `previous`. On false nothing has been connected,
// nodes[index] is still null and `previous` is unchanged, which is all prepare relies on; it
// ignores the result.
bool JuceFxEngine::buildSlot(std::size_t index, Graph::Node::Ptr& previous)
{
    const FxChainEntry& entry = chain[index];
    // These slots are left out without a message; the failures to find or create a plug-in below
    // each print a line.
    if (entry.bypass || !fxprotocol::slotTypeBuilt(entry.type) || entry.path.empty())
        return false;

    // Without a class the bundle's first class, from the cache as always.
    auto description = entry.pluginClass.empty() ? DescCache::instance().lookup(entry.path)
                                                 : DescCache::instance().lookupClass(entry.path, entry.pluginClass);
    // A class that was asked for but not found leaves the slot empty rather than loading another
    // class of the bundle.
    if (!description && !entry.pluginClass.empty()) {
        std::cerr << fxprotocol::kSlotLinePrefix << index << " " << fxprotocol::kSlotNoClass << entry.pluginClass
                  << "\" in: " << entry.path << std::endl;
        return false;
    }
    if (!description) {
        // A second look at the file, only to explain the failure; an empty reason leaves the
        // separator out of the line as well.
        std::string reason = PluginLoadCheck::vst3(entry.path);
        std::cerr << fxprotocol::kSlotLinePrefix << index << " " << fxprotocol::kSlotNoDescription << entry.path
                  << (reason.empty() ? "" : std::string(fxprotocol::kSlotReasonSeparator) + reason) << std::endl;
        return false;
    }
    // The cache knows the plug-in by the job's path; it is loaded by the
    // path that reaches it best.
    description->fileOrIdentifier = juce::String::fromUTF8(platform::pluginLoadPath(entry.path).c_str());
    juce::VST3PluginFormat format;
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance
        = format.createInstanceFromDescription(*description, sampleRate, blockSize, error);
    if (instance == nullptr) {
        std::cerr << fxprotocol::kSlotLinePrefix << index << " " << fxprotocol::kSlotCreateFailed << entry.path
                  << std::endl;
        return false;
    }
    // The preset goes in before the graph prepares the plug-in, so the latency that prepare reads
    // later already reflects it.
    applySlotPreset(*instance, entry.presetB64, index);
    instance->setNonRealtime(offline);

    auto node = graph.addNode(std::move(instance), {}, kSync);
    if (node == nullptr)
        return false;
    // The instance has been moved into the graph; from here on it is reached through its node.
    nodes[index] = node;
    connectStereo(previous->nodeID, node->nodeID);
    previous = node;
    return true;
}

void JuceFxEngine::connectStereo(Graph::NodeID from, Graph::NodeID to)
{
    for (int channel = 0; channel < 2; ++channel)
        graph.addConnection({ { from, channel }, { to, channel } }, kSync);
}

// Works in place: the samples are copied into ioBuffer, processed there and copied back over the
// input. Before prepare, or for an empty block, the caller's samples stay untouched.
void JuceFxEngine::processStereo(float* left, float* right, std::int32_t numSamples)
{
    if (!prepared || numSamples <= 0)
        return;
    // The last argument keeps the memory already allocated, so a block within the size set up by
    // prepare changes only the recorded length.
    if (ioBuffer.getNumChannels() != 2 || ioBuffer.getNumSamples() != numSamples)
        ioBuffer.setSize(2, numSamples, false, false, true);
    ioBuffer.copyFrom(0, 0, left, numSamples);
    ioBuffer.copyFrom(1, 0, right, numSamples);
    graph.processBlock(ioBuffer, noMidi);
    std::copy_n(ioBuffer.getReadPointer(0), numSamples, left);
    std::copy_n(ioBuffer.getReadPointer(1), numSamples, right);
}

void JuceFxEngine::processBlock(
    float* left, float* right, std::int32_t numSamples, const std::optional<TransportRecord>& blockTransport)
{
    // Set before the graph runs, since plug-ins ask for the position while they process. Calling
    // processStereo directly would show them the transport set last.
    playHead.setBlock(blockTransport);
    processStereo(left, right, numSamples);
}

std::int32_t JuceFxEngine::totalLatency() const noexcept { return prepared ? graphLatency : 0; }

std::vector<std::int32_t> JuceFxEngine::slotLatencies() const { return latencies; }

// Editors go first, while their processors still live, then the graph and the nodes. The slot part
// runs even when nothing is prepared, because useEditorProcessors can fill the table without a
// graph. Calling it twice does no harm.
void JuceFxEngine::release()
{
    std::vector<EditorSlot> dropped;
    {
        std::lock_guard guard(slotsMutex);
        // Swapped out under the lock, so other threads see an empty table at once and the slow
        // deletion happens outside it.
        dropped.swap(editorSlots);
    }
    dropped.clear(); // deletes the editors, which calls into the plug-ins
    openRetries.clear();
    if (prepared) {
        graph.releaseResources();
        graph.clear(kSync);
        prepared = false;
        sampleRate = 0;
        blockSize = 0;
    }
    // These are counted references that keep the plug-ins alive after the graph has let go of its
    // own.
    nodes.clear();
    latencies.assign(chain.size(), 0);
    graphLatency = 0;
}

void JuceFxEngine::queueEditorCommand(std::uint32_t slot, std::int32_t op, std::int32_t width, std::int32_t height)
{
    // A capture needs a request number, which queueCapture gives. This caller does not learn it,
    // so the result is then taken with kAnyCapture.
    if (op == static_cast<std::int32_t>(EditorOp::Capture)) {
        queueCapture(slot);
        return;
    }
    std::lock_guard guard(commandsMutex);
    pendingCommands.push_back({ slot, op, width, height });
}

// The old result is cleared before the command is queued. The other way round, the pump could
// store the new state in between and the clearing would wipe it.
std::uint64_t JuceFxEngine::queueCapture(std::uint32_t slot)
{
    std::uint64_t request = ++lastCaptureRequest;
    {
        std::lock_guard guard(slotsMutex);
        if (slot < editorSlots.size()) {
            editorSlots[slot].captured.clear();
            editorSlots[slot].capturedFor = 0;
        }
    }
    std::lock_guard guard(commandsMutex);
    pendingCommands.push_back({ slot, static_cast<std::int32_t>(EditorOp::Capture), 0, 0, request });
    return request;
}

void JuceFxEngine::closeAllEditors()
{
    // The open slots are collected under one lock and queued under the other; the editors close at
    // the next pump, not here.
    std::vector<std::uint32_t> open;
    {
        std::lock_guard guard(slotsMutex);
        for (std::size_t i = 0; i < editorSlots.size(); ++i) {
            if (editorSlots[i].open)
                open.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::lock_guard guard(commandsMutex);
    for (std::uint32_t slot : open)
        pendingCommands.push_back({ slot, static_cast<std::int32_t>(EditorOp::Close), 0, 0 });
}

void JuceFxEngine::pumpEditorCommands()
{
    std::vector<EditorCommand> taken;
    {
        std::lock_guard guard(commandsMutex);
        // Takes the whole queue at once, so the lock is free while plug-ins run, and commands
        // queued meanwhile wait for the next pump.
        taken.swap(pendingCommands);
    }
    for (const auto& command : taken)
        executeCommand(command);
    // Has to follow the commands: a retry's last Open runs while its entry is still listed, so a
    // new refusal adds no fresh entry with a new count.
    runOpenRetries(nowMs());
}

// Reads the table without the lock: only this thread changes its slots,
// processors and editors.
void JuceFxEngine::executeCommand(const EditorCommand& command)
{
    // The table may have been replaced or emptied since the command was queued, so the number is
    // checked here, not when queueing.
    if (command.slot >= editorSlots.size()) {
        std::cerr << "[JuceFxEngine] editor cmd slot " << command.slot << " ngoài chain (" << editorSlots.size()
                  << ") — bỏ qua" << std::endl;
        return;
    }
    EditorSlot& slot = editorSlots[command.slot];
    if (slot.processor == nullptr) {
        if (command.op == static_cast<std::int32_t>(EditorOp::Open))
            std::cerr << "[JuceFxEngine] slot " << command.slot << " không có processor (bypass/fail) — không mở editor"
                      << std::endl;
        return;
    }
    switch (command.op) {
    case static_cast<std::int32_t>(EditorOp::Open):
        openEditor(slot, command);
        break;
    case static_cast<std::int32_t>(EditorOp::Close):
        closeEditor(slot, command.slot);
        break;
    case static_cast<std::int32_t>(EditorOp::Show):
    case static_cast<std::int32_t>(EditorOp::Hide):
        showEditor(slot, command.op == static_cast<std::int32_t>(EditorOp::Show));
        break;
    case static_cast<std::int32_t>(EditorOp::Resize):
        // A size below 1 in either direction is ignored, as is a resize without an editor.
        if (slot.editor != nullptr && command.width >= 1 && command.height >= 1)
            slot.editor->setSize(command.width, command.height);
        break;
    case static_cast<std::int32_t>(EditorOp::Capture):
        captureState(slot, command);
        break;
    default:
        break;
    }
}

// Ends in one of four ways: an editor already there is shown again, a missing display stops the
// attempt, a refusal schedules a retry, and a new editor is stored in the slot.
void JuceFxEngine::openEditor(EditorSlot& slot, const EditorCommand& command)
{
    bool sized = command.width > 0 && command.height > 0;
    if (slot.editor != nullptr) {
        showEditor(slot, true);
        if (sized)
            slot.editor->setSize(command.width, command.height);
        removeRetry(command.slot);
        std::cerr << "[JuceFxEngine] slot " << command.slot << " editor ALREADY open — re-show" << std::endl;
        return;
    }
    if (!editorsAvailable) {
        std::cerr << "[JuceFxEngine] slot " << command.slot << " không có display — không mở editor" << std::endl;
        return;
    }
    // The caller owns the returned editor; slot.editor takes it over below and deletes it before
    // the processor goes.
    juce::AudioProcessorEditor* editor = slot.processor->createEditorIfNeeded();
    if (editor == nullptr) {
        std::cerr << "[JuceFxEngine] slot " << command.slot << " createEditorIfNeeded null (plugin không có UI)"
                  << std::endl;
        // A retry comes back through this method as an Open. Adding an entry each time would start
        // its count at 0 again, and a plug-in without an editor would be asked for ever.
        bool pending = std::any_of(openRetries.begin(), openRetries.end(),
            [&](const OpenRetry& r) { return r.slot == static_cast<std::int32_t>(command.slot); });
        // The delay runs from the refusal: a plug-in slow to refuse is not
        // asked again at once.
        if (!pending)
            openRetries.push_back(
                { static_cast<std::int32_t>(command.slot), command.width, command.height, nowMs() + 1000, 0 });
        return;
    }
    if (sized)
        editor->setSize(command.width, command.height);
    {
        // The editor and both flags change under one lock, so another thread never sees an open
        // slot without its editor.
        std::lock_guard guard(slotsMutex);
        slot.editor.reset(editor);
        slot.open = true;
        slot.visible = true;
    }
    std::cerr << "[JuceFxEngine] slot " << command.slot << " editor open " << editor->getWidth() << "x"
              << editor->getHeight() << std::endl;
    removeRetry(command.slot);
}

void JuceFxEngine::closeEditor(EditorSlot& slot, std::uint32_t index)
{
    std::unique_ptr<juce::AudioProcessorEditor> closing;
    {
        std::lock_guard guard(slotsMutex);
        // Moved out under the lock: other threads find the slot closed before the deletion starts.
        closing = std::move(slot.editor);
        if (closing != nullptr)
            slot.open = false;
    }
    if (closing != nullptr) {
        closing.reset(); // calls into the plug-in, so outside the lock
        std::cerr << "[JuceFxEngine] slot " << index << " editor closed" << std::endl;
    }
    // Done even when no editor was open, so a Close also calls off a retry still waiting after a
    // refused Open.
    removeRetry(index);
}

void JuceFxEngine::showEditor(EditorSlot& slot, bool visible)
{
    {
        std::lock_guard guard(slotsMutex);
        // Recorded even without an editor, but a later successful open sets it back to true.
        slot.visible = visible;
    }
    if (slot.editor != nullptr)
        slot.editor->setVisible(visible);
}

void JuceFxEngine::captureState(EditorSlot& slot, const EditorCommand& command)
{
    juce::MemoryBlock state;
    // Fetched before the lock is taken, since a plug-in may need long for its state; the bytes and
    // their request number are then stored together.
    slot.processor->getStateInformation(state);
    {
        std::lock_guard guard(slotsMutex);
        slot.captured.assign(static_cast<const char*>(state.getData()), state.getSize());
        slot.capturedFor = command.request;
    }
    std::cerr << "[JuceFxEngine] slot " << command.slot << " captured " << state.getSize() << " bytes" << std::endl;
}

// Queues at most two further tries. An open refused at 5000 ms is due at 6000; the first pump from
// then on queues an Open and sets the next time a second later. After the second try attempts is
// 2, and the next pass drops the entry, as it does once the editor is open.
void JuceFxEngine::runOpenRetries(std::int64_t now)
{
    for (std::size_t i = 0; i < openRetries.size();) {
        OpenRetry& retry = openRetries[i];
        bool drop;
        {
            std::lock_guard guard(slotsMutex);
            auto slot = static_cast<std::size_t>(retry.slot);
            drop = retry.slot < 0 || slot >= editorSlots.size() || editorSlots[slot].processor == nullptr
                || editorSlots[slot].open || retry.attempts >= 2;
        }
        if (drop) {
            // The following entry moves into place i, so the index advances only for entries that
            // are kept.
            openRetries.erase(openRetries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (now >= retry.dueMs) {
            std::cerr << "[JuceFxEngine] M14 retry open slot " << retry.slot << " lần " << retry.attempts + 1
                      << std::endl;
            // Goes through the queue rather than calling openEditor, whose success removes entries
            // from the very list this loop walks.
            queueEditorCommand(static_cast<std::uint32_t>(retry.slot), static_cast<std::int32_t>(EditorOp::Open),
                retry.width, retry.height);
            ++retry.attempts;
            retry.dueMs = now + 1000;
        }
        ++i;
    }
}

void JuceFxEngine::removeRetry(std::uint32_t slot)
{
    std::erase_if(openRetries, [&](const OpenRetry& r) { return r.slot == static_cast<std::int32_t>(slot); });
}

std::uint32_t JuceFxEngine::editorSlotCount()
{
    std::lock_guard guard(slotsMutex);
    return static_cast<std::uint32_t>(editorSlots.size());
}

bool JuceFxEngine::isEditorOpen(std::uint32_t slot)
{
    std::lock_guard guard(slotsMutex);
    return slot < editorSlots.size() && editorSlots[slot].open;
}

bool JuceFxEngine::isEditorShown(std::uint32_t slot)
{
    std::lock_guard guard(slotsMutex);
    // Shown means open and not hidden; `visible` alone is true by default, even for a slot that
    // never had an editor.
    return slot < editorSlots.size() && editorSlots[slot].open && editorSlots[slot].visible;
}

// The lock covers only the lookup. The pointer is good until the editor is closed or the table
// replaced, so it should be used on the thread that pumps.
juce::AudioProcessorEditor* JuceFxEngine::editorForSlot(std::uint32_t slot)
{
    std::lock_guard guard(slotsMutex);
    return slot < editorSlots.size() ? editorSlots[slot].editor.get() : nullptr;
}

bool JuceFxEngine::anyEditorOpen()
{
    std::lock_guard guard(slotsMutex);
    return std::any_of(editorSlots.begin(), editorSlots.end(), [](const EditorSlot& s) { return s.open; });
}

// An open editor counts as work even with nothing queued. openRetries has no lock, so this belongs
// on the thread that pumps.
bool JuceFxEngine::hasPendingEditorWork()
{
    {
        std::lock_guard guard(commandsMutex);
        if (!pendingCommands.empty())
            return true;
    }
    {
        std::lock_guard guard(slotsMutex);
        if (std::any_of(editorSlots.begin(), editorSlots.end(), [](const EditorSlot& s) { return s.open; }))
            return true;
    }
    return !openRetries.empty();
}

// Fills the table with processors from outside the graph, which must outlive it because the slots
// do not own them.
void JuceFxEngine::useEditorProcessors(const std::vector<juce::AudioProcessor*>& processors)
{
    std::vector<EditorSlot> replaced(processors.size());
    for (std::size_t i = 0; i < processors.size(); ++i)
        replaced[i].processor = processors[i];
    {
        std::lock_guard guard(slotsMutex);
        // `replaced` now holds the old table, whose editors are deleted when the method returns,
        // after the lock is released.
        std::swap(editorSlots, replaced);
    }
    // Waiting retries carry slot numbers of the old table.
    openRetries.clear();
}

// Hands out a captured state once; a second call gets an empty string. Empty also stands for a
// slot out of range, a capture not done yet and a plug-in without state, so the caller cannot tell
// these apart.
std::string JuceFxEngine::takeCapturedState(std::uint32_t slot, std::uint64_t request)
{
    std::lock_guard guard(slotsMutex);
    if (slot >= editorSlots.size())
        return {};
    EditorSlot& entry = editorSlots[slot];
    // Asking for request 5 while the slot holds the answer to 4 discards that answer; if it holds
    // the answer to 6, the bytes stay for whoever asked for 6. Both calls return an empty string.
    if (request != kAnyCapture && entry.capturedFor != request) {
        if (entry.capturedFor < request)
            entry.captured.clear(); // answers an earlier request that nobody waits for any more
        return {};
    }
    return std::exchange(entry.captured, std::string());
}
