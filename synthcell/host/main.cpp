/*
 * Answers a lone --version itself and hands any other command line unchanged to synthcellMain.
 */
#include "synthcell/host/SynthcellMain.h"

#include "TidewellVersion.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("synthcell %s\n", TIDEWELL_VERSION);
        return 0;
    }
    return synthcellMain(argc, argv);
}
