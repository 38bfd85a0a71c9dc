/*
 * Runs the bridge process: run answers a version query or sets up the process, parses the command
 * line and hands over to JuceFxLoop, while main turns the result, or an escaping exception, into
 * the exit code.
 */
#include "platform/Console.h"
#include "platform/ErrorMode.h"
#include "rackrunner/exchange/FxProtocol.h"
#include "rackrunner/exchange/JuceFxLoop.h"
#include "rackrunner/shell/CommandLine.h"
#include "rackrunner/shell/CrashReport.h"

#include "TidewellVersion.h"

#include <exception>
#include <iostream>
#include <string_view>

namespace {

/// Exit code of a run that met an error nothing below could handle: the
/// code of a run that could not be made.
constexpr int kExitFailed = 1;

int run(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "rackrunner " << TIDEWELL_VERSION << std::endl;
        return 0;
    }
    // Comes before the rest of the setup so that a fault there is reported too.
    installRackrunnerCrashFilter();
    platform::suppressErrorDialogs();
    platform::useUtf8Console();
    auto commandLine = CommandLine::parse(argc, argv);
    if (!commandLine) {
        std::cerr << CommandLine::kUsage << std::endl;
        return fxprotocol::kExitBadCommandLine;
    }
    return JuceFxLoop(commandLine->jobPath, commandLine->shmName, commandLine->parentPid);
}

} // namespace

int main(int argc, char** argv)
{
    // An exception that left main would end in std::terminate, without this message or exit code.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "[rackrunner] fatal error: " << error.what() << " — exiting" << std::endl;
    } catch (...) {
        std::cerr << "[rackrunner] fatal error — exiting" << std::endl;
    }
    return kExitFailed;
}
