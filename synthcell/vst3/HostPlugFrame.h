#pragma once

#include "pluginterfaces/gui/iplugview.h"

/// The frame handed to an editor view. A resize request is answered by telling
/// the view its new size; the host window itself is left as it is. It lives
/// inside its plug-in record, so it counts no references.
class HostPlugFrame final : public Steinberg::IPlugFrame {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
};
