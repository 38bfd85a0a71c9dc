#include "synthcell/vst2/GuardedDispatch.h"

#include "synthcell/vst2/CrashReport.h"

#include <cstdint>
#include <iostream>

namespace {

struct DispatchCall {
    vst2::AEffect* effect;
    std::int32_t opcode;
    std::int32_t index;
    vst2::VstIntPtr value;
    void* ptr;
    float opt;
    vst2::VstIntPtr result = 0;
};

void dispatch(void* context)
{
    auto* call = static_cast<DispatchCall*>(context);
    call->result = call->effect->dispatcher(call->effect, call->opcode, call->index, call->value, call->ptr, call->opt);
}

// One record for the whole process; only the host's main thread runs
// guarded editor calls.
platform::FaultRecord latestFault;

} // namespace

vst2::VstIntPtr guardedDispatch(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, vst2::VstIntPtr value,
    void* ptr, float opt, const char* callName, std::uint32_t channel)
{
    DispatchCall call { effect, opcode, index, value, ptr, opt };
    // Straight into the process's record (written only after a fault): a
    // record of its own here would sit on the stack above the plug-in's
    // frames, in the range the guard copies.
    if (platform::callGuarded(dispatch, &call, &latestFault))
        return call.result;
    const platform::FaultRecord& fault = latestFault;
    std::cerr << "[Vst2Instrument] " << callName << " SEH code=0x" << std::hex << fault.code << " addr=0x"
              << reinterpret_cast<std::uintptr_t>(fault.address) << std::dec << " ch=" << channel << std::endl;
    writeCrashReport(std::cerr, fault);
    return -1;
}

const platform::FaultRecord& crashRecord() noexcept { return latestFault; }
