#include "rackrunner/win32/SoftwareRenderer.h"

#include <d3d11.h>

#include <iostream>

namespace {

// JUCE's Windows peers list their renderers as software (GDI), then Direct2D.
constexpr int kSoftwareRenderer = 0;

// Direct2D as JUCE uses it needs a hardware Direct3D 11 device with BGRA
// surfaces. Asked once per process.
bool direct2DHasDevice()
{
    static const bool hasDevice = [] {
        ID3D11Device* device = nullptr;
        HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
            nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, nullptr);
        if (device != nullptr)
            device->Release();
        if (FAILED(result))
            std::cerr << "[PluginWindow] no Direct2D device (0x" << std::hex << static_cast<unsigned long>(result)
                      << std::dec << "), editors use the software renderer" << std::endl;
        return SUCCEEDED(result);
    }();
    return hasDevice;
}

} // namespace

void useSoftwareRendererWithoutDirect2D(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || direct2DHasDevice())
        return;
    if (peer->getCurrentRenderingEngine() != kSoftwareRenderer)
        peer->setCurrentRenderingEngine(kSoftwareRenderer);
}
