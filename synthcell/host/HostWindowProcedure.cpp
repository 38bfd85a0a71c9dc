/*
 * Keeps the host window and the instrument whose editor sits in it, and closes that editor
 * whenever the window goes away. After that the window is recorded as none, so the main loop
 * creates a new one at the next request.
 */
#include "synthcell/host/HostWindowProcedure.h"

#include "platform/HostWindow.h"

namespace {

INativeInstrument* currentInstrument = nullptr;
NativeWindow currentWindow = nullptr;

void closeEditorQuietly() noexcept
{
    if (currentInstrument == nullptr)
        return;
    try {
        currentInstrument->closeGUI();
    } catch (...) {
        // A plug-in's failure while closing its editor must not end the host.
    }
}

// The editor is closed first, while its parent window still exists.
void onCloseRequested(platform::WindowHandle window)
{
    closeEditorQuietly();
    currentWindow = nullptr;
    platform::destroyHostWindow(window);
}

void onDestroyed(platform::WindowHandle)
{
    // Covers destruction that did not start at the close box; closeGUI() may therefore be called
    // with no editor open.
    closeEditorQuietly();
    currentWindow = nullptr;
}

} // namespace

void setCurrentInstrument(INativeInstrument* instrument) noexcept { currentInstrument = instrument; }

NativeWindow hostWindow() noexcept { return currentWindow; }

void setHostWindow(NativeWindow window) noexcept { currentWindow = window; }

NativeWindow createHostWindow() noexcept
{
    // Set before creation, so the new window has its handlers from the start.
    platform::setHostWindowHandlers({ onCloseRequested, onDestroyed });
    return platform::createHostWindow("SynthcellClass", "Synthcell", 800, 600);
}
