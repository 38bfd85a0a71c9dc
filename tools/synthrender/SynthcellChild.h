#pragma once

#include "tidewell/SynthCellClient.h"
#include "tidewell/SynthCellRenderer.h"
#include "tools/common/HelperChild.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/// synthcell as synthrender runs it, with the block renderer over its
/// exchange: started, and started again in place of one that was lost. The
/// block and event counts add up over every synthcell of the render.
class SynthcellChild : public HelperChild {
public:
    explicit SynthcellChild(const tidewell::SynthCellClient::Settings& settings);

    /// A new synthcell in place of the one before, ready for blocks; false
    /// with client().error() telling why.
    bool start();
    /// The preset file that the next start() loads.
    void loadPreset(const std::string& path) { settings.presetFile = path; }
    /// The transport of the first block the next start() renders.
    void playFrom(const tidewell::Transport& transport) { settings.transport = transport; }

    tidewell::SynthCellClient& client() noexcept { return *cell; }
    tidewell::SynthCellRenderer& renderer() noexcept { return *blockRenderer; }
    /// The state a lost synthcell published last (see rescue()); none when
    /// none was whole.
    const std::optional<std::string>& rescuedState() const noexcept { return rescued; }

    std::uint64_t renderedBlocks() const noexcept;
    std::uint64_t silentBlocks() const noexcept;
    /// Events that did not fit their block and took effect at the next one.
    std::uint64_t lateEvents() const noexcept;

    bool cancelled() const override;
    bool lost() const override;
    bool hung() const override;
    std::string errorText() const override;
    std::optional<int> stop(int timeoutMs) override;
    std::string describeExit(int exitCode) const override;
    void rescue() override;

private:
    tidewell::SynthCellClient::Settings settings;
    std::unique_ptr<tidewell::SynthCellClient> cell;
    std::unique_ptr<tidewell::SynthCellRenderer> blockRenderer;
    std::optional<std::string> rescued;
    std::uint64_t renderedBefore = 0; ///< blocks counted by the renderers of earlier synthcells
    std::uint64_t silentBefore = 0;
    std::uint64_t lateBefore = 0;
};
