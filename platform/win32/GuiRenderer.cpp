#include "platform/GuiRenderer.h"

#include <d3d11.h>

#include <iostream>

namespace platform {

// Direct2D as the toolkit uses it needs a hardware Direct3D 11 device with
// BGRA surfaces.
bool guiNeedsSoftwareRenderer()
{
    static const bool noDevice = [] {
        ID3D11Device* device = nullptr;
        HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
            nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, nullptr);
        if (device != nullptr)
            device->Release();
        if (FAILED(result))
            std::cerr << "[PluginWindow] no Direct2D device (0x" << std::hex << static_cast<unsigned long>(result)
                      << std::dec << "), editors use the software renderer" << std::endl;
        return FAILED(result);
    }();
    return noDevice;
}

} // namespace platform
