#pragma once

#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxJobFile.h"
#include "tools/common/HelperChild.h"

#include <memory>

/// rackrunner as fxrender runs it: launched with the job, and launched again
/// in place of one that was lost.
class RackrunnerChild : public HelperChild {
public:
    RackrunnerChild(const tidewell::FxBridgeClient::Settings& settings, const tidewell::FxBridgeClient::Launch& launch);

    /// A new rackrunner with the chain of `job` in place of the one before;
    /// false with client().error() telling why.
    bool start(const tidewell::FxJobFile& job);
    /// The transport of the first block the next start() takes.
    void playFrom(const tidewell::Transport& transport) { settings.transport = transport; }
    tidewell::FxBridgeClient& client() noexcept { return *bridge; }
    const tidewell::FxBridgeClient& client() const noexcept { return *bridge; }
    const tidewell::FxBridgeClient::Launch& launchSettings() const noexcept { return launch; }

    bool cancelled() const override;
    bool lost() const override;
    bool hung() const override;
    std::string errorText() const override;
    std::optional<int> stop(int timeoutMs) override;
    std::string describeExit(int exitCode) const override;

private:
    tidewell::FxBridgeClient::Settings settings;
    tidewell::FxBridgeClient::Launch launch;
    std::unique_ptr<tidewell::FxBridgeClient> bridge;
};
