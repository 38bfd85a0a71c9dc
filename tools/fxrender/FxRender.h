#pragma once

#include "tidewell/FxJobFile.h"
#include "tools/common/ChildFailure.h"
#include "tools/common/OutputWav.h"
#include "tools/common/RenderRecoveries.h"
#include "tools/common/ToolMessages.h"
#include "tools/common/WholeFileWriter.h"
#include "tools/fxrender/ChainClasses.h"
#include "tools/fxrender/ChainRender.h"
#include "tools/fxrender/FxRenderOptions.h"
#include "tools/fxrender/OfflineRender.h"
#include "tools/fxrender/RackrunnerChild.h"
#include "tools/fxrender/RunFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

/// One render of fxrender: the input through the chain into the output,
/// rackrunner relaunched on a crash or hang as --recover allows, the chain's
/// state saved when asked, then the report. Every step that fails reports
/// why and gives the exit code; nothing is left behind then.
class FxRender {
public:
    FxRender(const FxRenderOptions& options, ToolMessages& messages);

    /// The exit code.
    int run();

private:
    int prepare();
    int openInput();
    int checkClasses();
    int openOutput();
    int start();
    int checkSlots();
    int render();
    int renderFailure(const OfflineRender::Result& result);
    int launchFailure();
    int finish();
    std::size_t captureStates();
    int saveState(std::size_t statesSaved);
    void report() const;
    void printJson(double audioSeconds, double speed, const std::string& outputPath) const;

    tidewell::FxBridgeClient::Settings clientSettings() const;
    tidewell::FxBridgeClient::Launch launchFor(const std::string& program) const;
    ChainRender::Frames chainFrames() const;

    const FxRenderOptions& options;
    ToolMessages& messages;
    ChildFailure failures;
    /// Made before the render, so a path that cannot be written costs no
    /// render, and written after the audio.
    WholeFileWriter stateFile;
    std::unique_ptr<juce::AudioFormatReader> reader;
    tidewell::FxJobFile job;
    std::optional<ChainClasses> classes;
    std::uint32_t sampleRate = 0;
    OutputWav output;
    std::optional<RunFiles> files;
    std::optional<RackrunnerChild> rackrunner;
    std::optional<RenderRecoveries> recoveries;
    double startSeconds = 0;
    double renderSeconds = 0;
    std::int64_t renderedFrames = 0; ///< what the chain rendered: the output and the latency left out
    std::int64_t framesWritten = 0;
};
