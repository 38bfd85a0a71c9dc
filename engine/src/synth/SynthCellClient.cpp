/*
 * Puts a plain public face on SynthChannel: each call goes straight to the one channel that the
 * client creates and owns, and results and errors come back unchanged. The channel holds all the
 * state, so the call order is its own: start() first, then blocks are read and released in turn,
 * and stop() at the end.
 */
#include "tidewell/SynthCellClient.h"

#include "engine/src/synth/SynthChannel.h"

namespace tidewell {

SynthCellClient::SynthCellClient()
    : channel(std::make_unique<SynthChannel>())
{ }

// Destroying the channel stops a child that is still running, which can take up to its two-second
// timeout.
SynthCellClient::~SynthCellClient() = default;

// Gives engine code the channel behind a client, for instance to reach its supervisor or exchange
// block. The reference is valid only as long as the client lives.
SynthChannel& channelOf(SynthCellClient& client) noexcept { return *client.channel; }
const SynthChannel& channelOf(const SynthCellClient& client) noexcept { return *client.channel; }

bool SynthCellClient::start(const Settings& settings) { return channel->start(settings); }
bool SynthCellClient::ready() const noexcept { return channel->ready(); }
bool SynthCellClient::sendMidi(std::span<const MidiEvent> events) { return channel->sendMidi(events); }

// Unlike sendMidi, this never waits for the previous batch and leaves error() untouched when it
// returns false.
bool SynthCellClient::sendMidiNow(std::span<const MidiEvent> events) noexcept { return channel->sendMidiNow(events); }

bool SynthCellClient::setTransport(const Transport& transport) noexcept { return channel->setTransport(transport); }
bool SynthCellClient::midiPending() const noexcept { return channel->midiPending(); }
bool SynthCellClient::sendCommands(std::span<const std::uint32_t> codes) { return channel->sendCommands(codes); }
bool SynthCellClient::sendPreset(std::string_view bytes) { return channel->sendPreset(bytes); }
bool SynthCellClient::blockReady() { return channel->blockReady(); }
bool SynthCellClient::readBlock(float* left, float* right) { return channel->readBlock(left, right); }
// Leaves the block held: releaseBlock must follow before the next wait, or that wait fails.
// takeBlock does both releases itself.
bool SynthCellClient::waitBlock(float* left, float* right) { return channel->waitBlock(left, right); }
void SynthCellClient::releaseBlock() { channel->releaseBlock(); }
bool SynthCellClient::takeBlock(float* left, float* right) { return channel->takeBlock(left, right); }
bool SynthCellClient::blockHeld() const noexcept { return channel->blockHeld(); }
std::optional<std::string> SynthCellClient::publishedState() { return channel->publishedState(); }
std::uint32_t SynthCellClient::renderedBlocks() const noexcept { return channel->renderedBlocks(); }
std::uint32_t SynthCellClient::heartbeat() const noexcept { return channel->heartbeat(); }
bool SynthCellClient::heartbeatAdvanced(int withinMs) { return channel->heartbeatAdvanced(withinMs); }
std::optional<int> SynthCellClient::exitCode() { return channel->exitCode(); }
ChildInfo SynthCellClient::child(std::size_t logLines) { return channel->child().info(logLines); }
const std::string& SynthCellClient::logPath() const noexcept { return channel->logPath(); }
std::optional<int> SynthCellClient::stop(int timeoutMs) { return channel->stop(timeoutMs); }
SynthCellClient::Error SynthCellClient::error() const noexcept { return channel->error(); }
const std::string& SynthCellClient::errorText() const noexcept { return channel->errorText(); }
const std::string& SynthCellClient::shmName() const noexcept { return channel->shmName(); }
std::uint32_t SynthCellClient::blockSize() const noexcept { return channel->blockSize(); }
PluginFormat SynthCellClient::format() const noexcept { return channel->format(); }
double SynthCellClient::sampleRate() const noexcept { return channel->sampleRate(); }
std::uint32_t SynthCellClient::pid() const noexcept { return channel->pid(); }

} // namespace tidewell
