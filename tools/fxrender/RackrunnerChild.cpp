/*
 * Owns one bridge client per launch and turns its error codes into questions a caller can act on.
 * start() must come first, since the error queries and stop() use the client it creates.
 */
#include "tools/fxrender/RackrunnerChild.h"

#include "platform/ExitCode.h"

using namespace tidewell;

RackrunnerChild::RackrunnerChild(const FxBridgeClient::Settings& settings, const FxBridgeClient::Launch& launch)
    : settings(settings)
    , launch(launch)
{ }

bool RackrunnerChild::start(const FxJobFile& job)
{
    // A fresh client replaces the old one, so a relaunch does not inherit its error.
    bridge = std::make_unique<FxBridgeClient>();
    // A failed open skips the launch, and the client stays available to explain it.
    return bridge->open(settings) && bridge->launch(job, launch);
}

bool RackrunnerChild::cancelled() const { return bridge->error() == FxBridgeClient::Error::cancelled; }

bool RackrunnerChild::lost() const
{
    return bridge->error() == FxBridgeClient::Error::childExited || bridge->error() == FxBridgeClient::Error::timeout;
}

bool RackrunnerChild::hung() const { return bridge->error() == FxBridgeClient::Error::timeout; }

std::string RackrunnerChild::errorText() const { return bridge->errorText(); }

std::optional<int> RackrunnerChild::stop(int timeoutMs) { return bridge->stop(timeoutMs); }

std::string RackrunnerChild::describeExit(int exitCode) const
{
    return "rackrunner " + platform::describeExitCode(exitCode);
}
