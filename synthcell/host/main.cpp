#include "synthcell/host/SynthcellMain.h"

#include "TidewellVersion.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace {

/// Exit code of a run that met an error nothing below could handle: the
/// instrument could not be run.
constexpr int kExitFailed = 4;

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("synthcell %s\n", TIDEWELL_VERSION);
        return 0;
    }
    try {
        return synthcellMain(argc, argv);
    } catch (const std::exception& error) {
        std::printf("[synthcell] fatal error: %s — exiting\n", error.what());
    } catch (...) {
        std::printf("[synthcell] fatal error — exiting\n");
    }
    std::fflush(stdout);
    return kExitFailed;
}
