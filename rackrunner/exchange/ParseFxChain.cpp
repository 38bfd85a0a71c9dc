#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/exchange/JobReader.h"

// Kept apart from the rest of the job reader so that the reader builds
// without JUCE (the fuzz target compiles it on its own).
void parseFxChain(JuceFxEngine& engine, std::string_view arrayText) { engine.chain = parseFxChainEntries(arrayText); }
