#pragma once

#include <string>
#include <vector>

/// One audio class of a VST3 bundle, as the render tools report and choose it.
struct BundleClass {
    std::string name;
    std::string classId; ///< 32 hexadecimal digits; empty when unknown
    bool instrument = false;

    /// "mda DX10 (class 5653…)", for the user.
    std::string describe() const;
};

/// The audio classes of a VST3 bundle, and the one each host takes of them.
class BundleClasses {
public:
    /// The classes of the bundle at `path`, in the factory's order: from its
    /// module info, else from a probe child (this program again with
    /// "--probe", see ProbeRunner) that loads it, at most `timeoutMs`. Empty
    /// when neither tells (the probe failed, crashed or ran out of time).
    static std::vector<BundleClass> of(const std::string& path, int timeoutMs);

    /// The class an effect host (rackrunner) loads: the one `choice` names
    /// (by name or id), else the first. Null when there is none.
    static const BundleClass* forEffectHost(const std::vector<BundleClass>& classes, const std::string& choice);

    /// The class an instrument host (synthcell) loads: the one `choice`
    /// names, else the first instrument, else the first. Null when none.
    static const BundleClass* forInstrumentHost(const std::vector<BundleClass>& classes, const std::string& choice);
};
