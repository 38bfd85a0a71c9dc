#pragma once

#include "platform/FaultGuard.h"
#include "synthcell/vst2/Vst2Interface.h"

#include <cstdint>
#include <type_traits>
#include <utility>

/// Runs `calls` inside a plain fault guard: a fault or an exception in them
/// skips the rest of them and is otherwise silent. True when they all ran.
/// `calls` must not own objects with destructors: a fault skips them.
template <typename Calls> bool runGuarded(Calls&& calls) noexcept
{
    auto run = [](void* context) { (*static_cast<std::remove_reference_t<Calls>*>(context))(); };
    return platform::callGuarded(run, &calls, nullptr);
}

/// Sends one request to the plug-in inside a fault guard. After a fault or
/// an exception it logs the fault line and the crash report to standard
/// error, keeps the record in crashRecord() and answers −1; otherwise it
/// answers the dispatcher's result.
vst2::VstIntPtr guardedDispatch(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, vst2::VstIntPtr value,
    void* ptr, float opt, const char* callName, std::uint32_t channel);

/// The latest fault caught by guardedDispatch in this process.
const platform::FaultRecord& crashRecord() noexcept;
