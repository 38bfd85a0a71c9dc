/*
 * Forwards the public client's calls to the FxChannel it owns, which does the work and keeps the
 * state, so that users of the public class need not know the channel. The channel is created with
 * the client and lives as long as it does. open() comes before launch(), and start() does both in
 * that order.
 */
#include "tidewell/FxBridgeClient.h"

#include "engine/src/fx/FxChannel.h"

namespace tidewell {

FxBridgeClient::FxBridgeClient()
    : channel(std::make_unique<FxChannel>())
{ }

// Defined here, where FxChannel is a complete type, because the unique_ptr needs that to delete
// it.
FxBridgeClient::~FxBridgeClient() = default;

// Lets engine code such as FxBlockPump reach channel calls that the client does not offer. The
// reference is valid only while the client lives.
FxChannel& channelOf(FxBridgeClient& client) noexcept { return *client.channel; }
const FxChannel& channelOf(const FxBridgeClient& client) noexcept { return *client.channel; }

bool FxBridgeClient::start(const Settings& settings, const FxJobFile& job, const Launch& launch)
{
    // The launch is not tried when open() fails, so the error left in the channel is that of the
    // step that failed.
    return channel->open(settings) && channel->launch(job, launch);
}

bool FxBridgeClient::open(const Settings& settings) { return channel->open(settings); }
bool FxBridgeClient::launch(const FxJobFile& job, const Launch& launch) { return channel->launch(job, launch); }
// Hands out the channel's list by reference; copy it to keep it longer than the client.
const std::vector<FxSlotStatus>& FxBridgeClient::slotStatus() const noexcept { return channel->slotStatus(); }
std::size_t FxBridgeClient::failedSlots() const noexcept { return channel->failedSlots(); }
bool FxBridgeClient::waitReady(int timeoutMs) { return channel->waitReady(timeoutMs); }
bool FxBridgeClient::ready() const noexcept { return channel->ready(); }

// An exception must not leave the channel here: under noexcept it would end the whole program.
bool FxBridgeClient::pushNow(const float* left, const float* right) noexcept { return channel->pushNow(left, right); }

FxBridgeClient::TryPull FxBridgeClient::pullNow(float* left, float* right) noexcept
{
    return channel->pullNow(left, right);
}

bool FxBridgeClient::setTransport(const Transport& transport) noexcept { return channel->setTransport(transport); }
// This mark, owesOutput() and heartbeat() have the form that ChildSupervisor::health() takes
// beside the hang time.
std::uint64_t FxBridgeClient::progressMark() const noexcept { return channel->progressMark(); }
bool FxBridgeClient::owesOutput() const noexcept { return channel->owesOutput(); }
std::uint32_t FxBridgeClient::heartbeat() const noexcept { return channel->heartbeat(); }
std::uint32_t FxBridgeClient::blocksInFlight() const noexcept { return channel->blocksInFlight(); }

bool FxBridgeClient::processStream(std::int64_t frames, const StreamInput& input, const StreamOutput& output)
{
    return channel->processStream(frames, input, output);
}

bool FxBridgeClient::sendCommand(std::int32_t slot, std::string_view name, float value)
{
    return channel->sendCommand(slot, name, value);
}

void FxBridgeClient::pollReports() { channel->pollReports(); }
const std::vector<int>& FxBridgeClient::slotLatencies() const noexcept { return channel->slotLatencies(); }
int FxBridgeClient::totalLatency() const noexcept { return channel->totalLatency(); }
std::uint32_t FxBridgeClient::progressFrames() const noexcept { return channel->progressFrames(); }
std::uint32_t FxBridgeClient::droppedReports() const noexcept { return channel->droppedReports(); }
bool FxBridgeClient::heartbeatAdvanced(int withinMs) { return channel->heartbeatAdvanced(withinMs); }
std::optional<int> FxBridgeClient::exitCode() { return channel->exitCode(); }
// Reads the end of the log from disk and may reap the child, which makes it a call for reports and
// not for the real-time thread.
ChildInfo FxBridgeClient::child(std::size_t logLines) { return channel->child().info(logLines); }
const std::string& FxBridgeClient::logPath() const noexcept { return channel->logPath(); }
std::optional<int> FxBridgeClient::stop(int timeoutMs) { return channel->stop(timeoutMs); }
FxBridgeClient::Error FxBridgeClient::error() const noexcept { return channel->error(); }
const std::string& FxBridgeClient::errorText() const noexcept { return channel->errorText(); }
const std::string& FxBridgeClient::shmName() const noexcept { return channel->shmName(); }
std::uint32_t FxBridgeClient::blockSize() const noexcept { return channel->blockSize(); }
double FxBridgeClient::sampleRate() const noexcept { return channel->sampleRate(); }

} // namespace tidewell
