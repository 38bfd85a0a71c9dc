// synthrender: renders a standard MIDI file through a VST3 instrument that
// synthcell hosts out of process, the same way the workstation's engine drives it.
#include "platform/Console.h"
#include "tools/common/PluginByName.h"
#include "tools/common/ToolMessages.h"
#include "tools/scan/ProbeRunner.h"
#include "tools/synthrender/DemoPhrase.h"
#include "tools/synthrender/SynthRender.h"
#include "tools/synthrender/SynthRenderOptions.h"

#include "TidewellVersion.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using Options = SynthRenderOptions;

ToolMessages messages("synthrender", Options::kBadCommandLine);

int runTool(int argc, char** argv)
{
    // A bundle without module info is asked for its classes in a child: this program.
    if (argc == 4 && std::string_view(argv[1]) == "--probe")
        return ProbeRunner::probe(argv[2], argv[3]);
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("synthrender %s\n", TIDEWELL_VERSION);
        return 0;
    }
    // Each result line goes out as it is written, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    platform::catchInterrupts();
    std::string error;
    auto options = Options::parse(argc, argv, error);
    if (!options)
        return messages.fail(Options::kBadCommandLine, error);
    options->pluginPath
        = PluginByName::resolve(options->pluginPath, std::string(tidewell::formatName(options->format)));
    if (options->help) {
        std::printf("%s", Options::usage());
        return Options::kOk;
    }
    if (!options->phrasePath.empty()) {
        if (!DemoPhrase::write(options->phrasePath, error))
            return messages.fail(Options::kOutputFailed, error);
        std::printf("wrote %s\n", options->phrasePath.c_str());
        return Options::kOk;
    }
    return SynthRender(*options, messages).run();
}

} // namespace

int main(int argc, char** argv) { return messages.run(argc, argv, Options::kInternalError, runTool); }
