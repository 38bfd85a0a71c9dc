#pragma once

#include "tidewell/MidiEvent.h"
#include "tools/common/OutputWav.h"
#include "tools/common/RecoveryLoop.h"
#include "tools/common/RenderProgress.h"
#include "tools/synthrender/MidiTimeline.h"
#include "tools/synthrender/RelaunchState.h"
#include "tools/synthrender/SynthcellChild.h"

#include <cstdint>
#include <string>
#include <vector>

/// The MIDI timeline through synthcell's instrument into the output, block
/// by block with each block's transport, as the recovery loop drives it. A
/// relaunched synthcell starts from the state the lost one published last, at
/// the transport of its first block, and gets the notes held there struck
/// again.
class InstrumentRender : public RecoveryLoop::Render {
public:
    enum class Failure { none, interrupted, instrument, output };

    struct Blocks {
        std::int64_t count = 0; ///< the timeline's and the tail's
        int frames = 0; ///< frames per block
        double sampleRate = 0;
    };

    /// A lost instrument's state goes to `restore` for the next synthcell.
    InstrumentRender(SynthcellChild& synthcell, const MidiTimeline& timeline, OutputWav& wav, RenderProgress& progress,
        RelaunchState& restore, const Blocks& blocks);

    bool renderOn() override;
    bool childLost() const override { return failure == Failure::instrument && synthcell.lost(); }
    HelperChild& child() override { return synthcell; }
    std::int64_t outputFrame() const override { return index * blocks.frames; }
    bool relaunch() override;

    /// Why the last renderOn() stopped.
    Failure failed() const noexcept { return failure; }
    /// Why the lost instrument's state could not be handed on; empty when it
    /// could (a failed relaunch then is a failed start).
    const std::string& stateProblem() const noexcept { return stateError; }
    /// The largest magnitude rendered.
    float peak() const noexcept { return largest; }

private:
    bool renderBlock();
    void warnOfLateEvents();

    SynthcellChild& synthcell;
    const MidiTimeline& timeline;
    OutputWav& wav;
    RenderProgress& progress;
    Blocks blocks;
    std::vector<float> left;
    std::vector<float> right;
    RelaunchState& restore;
    std::vector<tidewell::MidiEvent> resumed; ///< a relaunched instrument's first events
    std::int64_t index = 0; ///< the next block
    Failure failure = Failure::none;
    std::string stateError;
    bool warnedLate = false;
    float largest = 0.0f;
};
