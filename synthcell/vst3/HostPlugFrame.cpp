#include "synthcell/vst3/HostPlugFrame.h"

#include "platform/HostWindow.h"
#include "synthcell/vst3/HostRunLoop.h"

using namespace Steinberg;

tresult PLUGIN_API HostPlugFrame::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kNoInterface;
    if (HostRunLoop::answer(iid, object))
        return kResultOk;
    *object = nullptr;
    return kNoInterface;
}

// The window follows the view, or the view would be cut off (growing) or
// framed by an empty band (shrinking).
tresult PLUGIN_API HostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kResultOk;
    if (window != nullptr)
        platform::fitHostWindowToClient(window, newSize->getWidth(), newSize->getHeight());
    view->onSize(newSize);
    return kResultOk;
}
