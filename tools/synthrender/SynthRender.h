#pragma once

#include "tools/common/ChildFailure.h"
#include "tools/common/OutputWav.h"
#include "tools/common/RecoveryLoop.h"
#include "tools/common/RenderRecoveries.h"
#include "tools/common/ToolMessages.h"
#include "tools/common/WholeFileWriter.h"
#include "tools/scan/BundleClasses.h"
#include "tools/synthrender/InstrumentRender.h"
#include "tools/synthrender/MidiTimeline.h"
#include "tools/synthrender/RelaunchState.h"
#include "tools/synthrender/SynthRenderOptions.h"
#include "tools/synthrender/SynthcellChild.h"
#include "tools/synthrender/SynthcellLogs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/// One render of synthrender: the MIDI file through the instrument that
/// synthcell hosts into the output, synthcell relaunched on a crash or hang
/// as --recover allows, the instrument's state saved when asked, then the
/// report. Every step that fails reports why and gives the exit code; nothing
/// is left behind then.
class SynthRender {
public:
    SynthRender(const SynthRenderOptions& options, ToolMessages& messages);

    /// The exit code.
    int run();

private:
    int prepare();
    void warnOfTempoMap();
    int chooseClass();
    int checkKnownKind();
    int openOutput();
    int start();
    int startFailure();
    int checkLoadedKind();
    void printReady() const;
    void printTempo() const;
    int render();
    int renderFailure(const InstrumentRender& instrument, RecoveryLoop::End end);
    int finish();
    void printSummary(const std::optional<std::string>& state) const;
    int saveState(const std::optional<std::string>& state);
    void printJson(const std::optional<std::string>& state) const;

    tidewell::SynthCellClient::Settings clientSettings(const std::string& program) const;

    const SynthRenderOptions& options;
    ToolMessages& messages;
    ChildFailure failures;
    /// Made before the render, so a path that cannot be written costs no
    /// render, and written after the audio.
    WholeFileWriter stateFile;
    MidiTimeline timeline;
    /// The class synthcell is to load, for the kind check and the report.
    std::optional<BundleClass> instrumentClass;
    std::size_t classCount = 0;
    std::string synthcellPath;
    OutputWav wav;
    std::optional<SynthcellLogs> logs;
    RelaunchState restore; ///< outlives every synthcell that loads it
    std::optional<SynthcellChild> synthcell;
    RenderRecoveries recoveries;
    std::int64_t totalBlocks = 0;
    double startSeconds = 0;
    double renderSeconds = 0;
    float peak = 0.0f;
};
