#pragma once

#include "tidewell/FxJobFile.h"
#include "tools/common/OutputWav.h"
#include "tools/common/RecoveryLoop.h"
#include "tools/common/RenderProgress.h"
#include "tools/common/TransportOptions.h"
#include "tools/fxrender/OfflineRender.h"
#include "tools/fxrender/RackrunnerChild.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

/// The input through rackrunner's chain into the output, as the recovery
/// loop drives it. A relaunched rackrunner is fed the input from the frame
/// that the first output frame not yet written stands for, and told the
/// transport at that frame.
class ChainRender : public RecoveryLoop::Render {
public:
    struct Frames {
        std::int64_t wanted = 0; ///< output frames: the input and the tail
        int dropped = 0; ///< the chain's latency, rendered and left out (none with --keep-latency)
        int kept = 0; ///< with --keep-latency: output frame k carries input frame k - kept
        /// What the first rackrunner renders.
        std::int64_t total() const noexcept { return wanted + dropped; }
    };

    ChainRender(RackrunnerChild& rackrunner, const tidewell::FxJobFile& job, juce::AudioFormatReader& reader,
        OutputWav& output, RenderProgress& progress, const Frames& frames, const TransportOptions& transport);

    bool renderOn() override;
    bool childLost() const override;
    HelperChild& child() override { return rackrunner; }
    std::int64_t outputFrame() const override { return written; }
    bool relaunch() override;

    /// How the last run ended, with the frames written over all of them.
    const OfflineRender::Result& result() const noexcept { return last; }

private:
    RackrunnerChild& rackrunner;
    const tidewell::FxJobFile& job;
    juce::AudioFormatReader& reader;
    OutputWav& output;
    RenderProgress& progress;
    Frames frames;
    const TransportOptions& transport;
    OfflineRender::Span span;
    OfflineRender::Result last;
    std::int64_t written = 0;
};
