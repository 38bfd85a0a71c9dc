/*
 * Answers the calls an edit controller makes to its host: edits and restart requests succeed
 * without effect, and interface queries fail with the out pointer cleared.
 */
#include "synthcell/vst3/HostComponentHandler.h"

using namespace Steinberg;

tresult PLUGIN_API HostComponentHandler::queryInterface(const TUID, void** object)
{
    if (object != nullptr)
        *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostComponentHandler::beginEdit(Vst::ParamID) { return kResultOk; }
tresult PLUGIN_API HostComponentHandler::performEdit(Vst::ParamID, Vst::ParamValue) { return kResultOk; }
tresult PLUGIN_API HostComponentHandler::endEdit(Vst::ParamID) { return kResultOk; }
tresult PLUGIN_API HostComponentHandler::restartComponent(int32) { return kResultOk; }
