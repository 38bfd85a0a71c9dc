#include "platform/Console.h"
#include "rackrunner/exchange/JuceFxLoop.h"
#include "rackrunner/shell/CommandLine.h"
#include "rackrunner/shell/CrashReport.h"

#include <iostream>

int main(int argc, char** argv)
{
    installRackrunnerCrashFilter();
    platform::useUtf8Console();
    auto commandLine = CommandLine::parse(argc, argv);
    if (!commandLine) {
        std::cerr << CommandLine::kUsage << std::endl;
        return 1;
    }
    return JuceFxLoop(commandLine->jobPath, commandLine->shmName, commandLine->parentPid);
}
