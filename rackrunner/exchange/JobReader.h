#pragma once

#include "rackrunner/chain/FxChainEntry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class JuceFxEngine;

/// The largest job file read; a longer one (a device that never ends, say)
/// is unreadable.
inline constexpr std::size_t kMaxJobBytes = 256u << 20;

/// The whole file as bytes; empty when it cannot be opened or read whole (a
/// folder, a read error, more than kMaxJobBytes) or is empty.
std::string readFileBytes(const std::string& path) noexcept;

/// The number after the first "key" in `text`, found without parsing JSON;
/// `defaultValue` when the key, the number or its conversion is missing.
double readJsonNumber(std::string_view text, std::string_view key, double defaultValue);

/// The job's sample rate (integer part, default 44100).
unsigned jobSampleRate(std::string_view text);

/// The job's block size, clamped to 32..256 (default 256).
unsigned jobBlockSize(std::string_view text);

/// True when the job asks for an offline render ("offline" nonzero).
bool jobOffline(std::string_view text);

/// The text of the fx_chain array, brackets included, found by bracket
/// counting from the first "[" after "fx_chain"; empty when there is none.
std::string extractFxChain(std::string_view text);

/// The entries of a chain array text; empty on any strict-JSON parse error
/// or when the text is not an array. Elements that are not objects are skipped.
std::vector<FxChainEntry> parseFxChainEntries(std::string_view arrayText);

/// Replaces the engine's chain with the entries of `arrayText`.
void parseFxChain(JuceFxEngine& engine, std::string_view arrayText);
