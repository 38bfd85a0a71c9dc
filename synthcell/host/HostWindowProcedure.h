#pragma once

#include "synthcell/host/INativeInstrument.h"

/// The host's process-wide window state, shared by the main loop and the host
/// window's close and destroy handling (both on the main thread).

/// The back-end whose editor lives in the host window; null until loaded.
void setCurrentInstrument(INativeInstrument* instrument) noexcept;

/// The host window, or null while there is none.
NativeWindow hostWindow() noexcept;
void setHostWindow(NativeWindow window) noexcept;

/// Creates one hidden host window ("SynthcellClass", "Synthcell", 800 x 600).
/// Closing it by its close box closes the editor, destroys the window and sets
/// the host window to none; the process goes on. Null when it cannot be created.
NativeWindow createHostWindow() noexcept;
