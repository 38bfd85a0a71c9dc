#include "platform/Console.h"
#include "platform/ErrorMode.h"
#include "rackrunner/exchange/JuceFxLoop.h"
#include "rackrunner/shell/CommandLine.h"
#include "rackrunner/shell/CrashReport.h"

#include "TidewellVersion.h"

#include <iostream>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "rackrunner " << TIDEWELL_VERSION << std::endl;
        return 0;
    }
    installRackrunnerCrashFilter();
    platform::suppressErrorDialogs();
    platform::useUtf8Console();
    auto commandLine = CommandLine::parse(argc, argv);
    if (!commandLine) {
        std::cerr << CommandLine::kUsage << std::endl;
        return 1;
    }
    return JuceFxLoop(commandLine->jobPath, commandLine->shmName, commandLine->parentPid);
}
