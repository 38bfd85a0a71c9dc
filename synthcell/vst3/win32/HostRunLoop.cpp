#include "synthcell/vst3/HostRunLoop.h"

// Editors on Windows get their events through the message pump, so their
// frame offers no run loop.

bool HostRunLoop::answer(const Steinberg::TUID, void**) noexcept { return false; }

void HostRunLoop::forgetAll() noexcept { }

std::size_t HostRunLoop::registrations() noexcept { return 0; }
