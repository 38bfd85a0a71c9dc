#include "synthcell/vst3/HostPlugFrame.h"

using namespace Steinberg;

tresult PLUGIN_API HostPlugFrame::queryInterface(const TUID, void** object)
{
    if (object != nullptr)
        *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view != nullptr && newSize != nullptr)
        view->onSize(newSize);
    return kResultOk;
}
