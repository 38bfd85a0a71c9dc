#pragma once

#include "synthcell/vst2/Vst2Interface.h"

#include <cstdint>
#include <string>
#include <vector>

/// The state of a VST2 plug-in that keeps no chunk, in the standard
/// parameter form of a bank (a "CcnK"/"FxBk" regular bank, version 2, all
/// numbers big-endian): every program's name and parameter values, and the
/// current program. Programs other than the current one are read once, when
/// the plug-in is loaded (switching through them before any audio); later
/// captures read the current program live, since that is the one a user edits.
class Vst2ParameterBank {
public:
    /// Reads every program of `effect`, then goes back to its current program.
    void learn(vst2::AEffect& effect);

    /// The bank with the current program read from the plug-in now.
    std::vector<std::uint8_t> capture(vst2::AEffect& effect);

    /// True when `bytes` is a regular bank for this plug-in: its id and its
    /// parameter count match, and every program record is whole.
    bool fits(const vst2::AEffect& effect, const std::vector<std::uint8_t>& bytes) const;

    /// Hands every program's name and values to the plug-in (effSetProgram,
    /// effSetProgramName, setParameter) and selects the bank's current
    /// program. False, changing nothing, when the bank does not fit.
    bool apply(vst2::AEffect& effect, const std::vector<std::uint8_t>& bytes);

private:
    struct Program {
        std::string name;
        std::vector<float> values;
    };

    static Program readCurrent(vst2::AEffect& effect);
    bool parse(const vst2::AEffect& effect, const std::vector<std::uint8_t>& bytes, std::vector<Program>& out,
        std::int32_t& current) const;

    std::vector<Program> programs;
};
