#include "rackrunner/editors/PluginWindow.h"

#include "rackrunner/chain/EditorSlot.h"
#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/HexText.h"

#include "platform/GuiRenderer.h"

#include <iostream>

namespace {

constexpr int kTitleBarButtons
    = juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton;
constexpr int kSmallestPlacedEditor = 32;
// JUCE's Windows peers list their renderers as software (GDI), then Direct2D.
constexpr int kSoftwareRenderer = 0;

/// Where the toolkit's own renderer would paint nothing, the window goes on
/// its software renderer.
void useRendererThatPaints(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || !platform::guiNeedsSoftwareRenderer())
        return;
    if (peer->getCurrentRenderingEngine() != kSoftwareRenderer)
        peer->setCurrentRenderingEngine(kSoftwareRenderer);
}

} // namespace

PluginWindow::PluginWindow(std::int32_t slot, JuceFxEngine& engine, juce::AudioProcessorEditor& editor)
    : juce::DocumentWindow("FX slot " + juce::String(slot), juce::Colours::darkgrey, kTitleBarButtons, false)
    , slot(slot)
    , engine(engine)
    , editor(&editor)
{
    // Configured first and put on the desktop last: switching to the native
    // title bar on a window that is already on the desktop makes JUCE
    // recreate it and bring it to the front, which on X11 maps it, hidden
    // slot or not, before its taskbar and owner hints are set.
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setContentNonOwned(&editor, true);
    addToDesktop();
    useRendererThatPaints(*this);
}

// The editor belongs to its slot: take it out of the window, never delete it.
PluginWindow::~PluginWindow() { clearContentComponent(); }

void PluginWindow::closeButtonPressed()
{
    engine.queueEditorCommand(static_cast<std::uint32_t>(slot), static_cast<std::int32_t>(EditorOp::Close), 0, 0);
}

platform::WindowId PluginWindow::nativeHandle() const
{
    auto* peer = getPeer();
    return peer != nullptr ? reinterpret_cast<platform::WindowId>(peer->getNativeHandle()) : 0;
}

void PluginWindow::snapToAnchor(std::int32_t x, std::int32_t y, std::int32_t, std::int32_t)
{
    platform::WindowId handle = nativeHandle();
    auto* content = editor.getComponent();
    if (handle == 0 || content == nullptr || content->getWidth() < kSmallestPlacedEditor
        || content->getHeight() < kSmallestPlacedEditor)
        return;
    auto outer = platform::outerRectForClient(handle, content->getWidth(), content->getHeight());
    if (!outer || outer->width() < 1 || outer->height() < 1)
        return;
    std::int32_t width = outer->width();
    std::int32_t height = outer->height();

    bool samePlacement = snapped && x == snappedX && y == snappedY && width == snappedWidth && height == snappedHeight;
    if (samePlacement) {
        // Held at the anchor: a window that was moved away goes back, unless
        // it is hidden or minimised.
        if (!platform::windowVisible(handle) || platform::windowMinimised(handle))
            return;
        auto current = platform::windowRect(handle);
        if (!current)
            return;
        if (current->left == x && current->top == y && current->width() == width && current->height() == height) {
            seenInPlace = true;
            return;
        }
        learnCorrection(x, y, *current, *outer);
        place("re-snap slot ", x, y, *outer);
        return;
    }
    place("anchor slot ", x, y, *outer);
    snappedX = x;
    snappedY = y;
    snappedWidth = width;
    snappedHeight = height;
    snapped = true;
}

// A window manager may take a requested position as the client's rather than
// the frame's (openbox does, now and then, for a window mapped again after it
// was moved while hidden), and then asking for the same position again
// changes nothing. Such a window lies off by just the frame's extent when it
// is first seen after a placement; the correction that puts it in place under
// the manager's reading is learnt then and added to the next requests. Any
// other miss, of any size, and any miss of a window that was seen in place, is
// someone moving the window: it goes back with the correction it has.
void PluginWindow::learnCorrection(
    std::int32_t x, std::int32_t y, const platform::WindowRect& current, const platform::WindowRect& outer)
{
    if (seenInPlace)
        return;
    // The correction that would have put the window at (x, y): 0 when the
    // request was read as the frame's position, the frame's extent when it
    // was read as the client's.
    const std::int32_t neededX = correctionX + x - current.left;
    const std::int32_t neededY = correctionY + y - current.top;
    const bool readAsFrame = neededX == 0 && neededY == 0;
    const bool readAsClient = neededX == -outer.left && neededY == -outer.top;
    if (readAsFrame || readAsClient) {
        correctionX = neededX;
        correctionY = neededY;
    }
}

// Moves the window without showing it: a hidden slot's window stays hidden
// and comes up at the new position once the slot is shown again. `outer` is
// the outer rectangle around the editor at (0, 0).
void PluginWindow::place(const char* what, std::int32_t x, std::int32_t y, const platform::WindowRect& outer)
{
    platform::WindowId handle = nativeHandle();
    // JUCE re-applies its own record of the window's bounds now and then (on
    // X11 right after the first paint, which can come before the window
    // manager has reported the move), so the record is moved first.
    setTopLeftPosition(x - outer.left, y - outer.top);
    platform::placeWindow(handle, x + correctionX, y + correctionY, outer.width(), outer.height());
    seenInPlace = false;
    auto* content = editor.getComponent();
    std::cerr << "[JuceFxGuiHost] " << what << slot << " -> " << x << "," << y << " " << outer.width() << "x"
              << outer.height() << " (editor " << content->getWidth() << "x" << content->getHeight() << ") hwnd=0x"
              << hexText(handle) << std::endl;
}
