#pragma once

/// The whole synthcell program: start-up, main loop and orderly shutdown.
/// Answers the exit code: 0 orderly shutdown, 2 usage, 3 exchange block not
/// created or opened, 4 plug-in not loaded.
int synthcellMain(int argc, const char* const* argv);
