/*
 * Resolves the class of each slot once, in the constructor, into a table with one entry per slot
 * of the chain; the other methods only read that table. A slot passed over there keeps its
 * defaults, so it reports no class, a count of 0 and no problem.
 */
#include "tools/fxrender/ChainClasses.h"

#include "tidewell/Vst3ModuleInfo.h"

using namespace tidewell;

ChainClasses::ChainClasses(const FxJobFile& job, int probeTimeoutMs)
    : slots(job.chain.size())
{
    for (std::size_t i = 0; i < job.chain.size(); ++i) {
        const FxJobFile::Slot& entry = job.chain[i];
        // A bypassed slot is not looked at, so a class that matches nothing goes unreported while
        // the slot is off.
        if (entry.bypass || (entry.type != "vst3" && entry.type != "vst") || entry.path.empty())
            continue;
        Slot& slot = slots[i];
        slot.classes = BundleClasses::of(entry.path, probeTimeoutMs);
        if (slot.classes.empty())
            continue; // rackrunner tells whether it loads
        slot.chosen = BundleClasses::forEffectHost(slot.classes, entry.pluginClass);
        const std::string where = "slot " + std::to_string(i) + ": ";
        if (slot.chosen == nullptr) {
            slot.problem = where + "no class \"" + entry.pluginClass + "\" in " + entry.path + " (tidewell-scan "
                + entry.path + " lists its classes)";
        } else if (slot.chosen->instrument) {
            slot.problem = where + entry.path + " is an instrument, not an effect";
            if (!entry.pluginClass.empty())
                slot.problem += ": its class " + slot.chosen->describe();
            slot.toldByBridge = Vst3ModuleInfo::read(entry.path).has_value();
        }
    }
}

const BundleClass* ChainClasses::of(std::size_t slot) const
{
    return slot < slots.size() ? slots[slot].chosen : nullptr;
}

std::size_t ChainClasses::countIn(std::size_t slot) const
{
    return slot < slots.size() ? slots[slot].classes.size() : 0;
}

std::vector<std::string> ChainClasses::problems(bool allowMissing) const
{
    std::vector<std::string> lines;
    for (const Slot& slot : slots) {
        // With allowMissing a class that matches none is dropped, since its toldByBridge keeps the
        // default of true; an instrument stays listed only when its bundle has no module info.
        if (!slot.problem.empty() && (!allowMissing || !slot.toldByBridge))
            lines.push_back(slot.problem);
    }
    return lines;
}
