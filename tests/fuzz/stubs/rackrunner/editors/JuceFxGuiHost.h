#pragma once
// Fuzzing stand-in for the GUI host: records every anchor field.

#include "ChainRecorder.h"

#include <cstdint>

class JuceFxGuiHost {
public:
    void setAnchorField(std::int32_t slot, char field, std::int32_t value)
    {
        fuzzstub::chain.anchor(slot, field, value);
    }
};
