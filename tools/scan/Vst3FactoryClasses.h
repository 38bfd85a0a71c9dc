#pragma once

#include <string>
#include <vector>

/// The class ids of a VST3 bundle's audio module classes, read from its
/// factory: for a bundle without module info, whose ids nothing else tells.
/// Loads the bundle's library, so it runs in the probe child only.
class Vst3FactoryClasses {
public:
    /// The class ids (32 hexadecimal digits each) in the factory's order;
    /// empty when the library cannot be loaded or offers no factory.
    static std::vector<std::string> read(const std::string& bundlePath);
};
