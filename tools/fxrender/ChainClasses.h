#pragma once

#include "tidewell/FxJobFile.h"
#include "tools/scan/BundleClasses.h"

#include <cstddef>
#include <string>
#include <vector>

/// The class each slot of a chain loads in rackrunner (the one its "class"
/// names, else the bundle's first), found before rackrunner starts, and what
/// is wrong with a slot's class: none that matches, or an instrument.
class ChainClasses {
public:
    /// Looks at every slot that rackrunner builds: its bundle's module info,
    /// else a probe child that loads it (at most `probeTimeoutMs`).
    ChainClasses(const tidewell::FxJobFile& job, int probeTimeoutMs);

    /// The class slot `slot` loads; null when it is unknown (a slot without a
    /// plug-in, a bundle that told nothing, a class that matches none).
    const BundleClass* of(std::size_t slot) const;
    /// How many classes the bundle of `slot` holds (0 when unknown).
    std::size_t countIn(std::size_t slot) const;

    /// One line per slot whose class cannot work ("slot 1: ..."). With
    /// `allowMissing` only what rackrunner's own slot lines cannot tell: an
    /// instrument in a bundle without module info.
    std::vector<std::string> problems(bool allowMissing) const;

private:
    struct Slot {
        std::vector<BundleClass> classes;
        const BundleClass* chosen = nullptr;
        std::string problem;
        bool toldByBridge = true; ///< rackrunner's slot status reports the problem too
    };
    std::vector<Slot> slots;
};
