#pragma once

#include "rackrunner/chain/FxChainEntry.h"

#include <cstddef>
#include <optional>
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

/// The longest transport block name a job gives.
inline constexpr std::size_t kMaxTransportBlockName = 200;

/// The job's transport block name, the first "transport_block" member of the
/// job's object: none when it has none; empty when the job does not parse
/// but names the key, or when the value is no string, is empty or longer
/// than kMaxTransportBlockName bytes, or has a character that no block name
/// has: only ASCII letters, digits, '-', '_', '.' and the backslash of a
/// Windows name space (Local\fx1) are taken.
std::optional<std::string> jobTransportBlock(std::string_view text);

/// The text of the fx_chain array, brackets included, found by bracket
/// counting from the first "[" after "fx_chain"; empty when there is none.
std::string extractFxChain(std::string_view text);

/// The entries of a chain array text; empty on any strict-JSON parse error
/// or when the text is not an array. Elements that are not objects are skipped.
std::vector<FxChainEntry> parseFxChainEntries(std::string_view arrayText);

/// Replaces the engine's chain with the entries of `arrayText`.
void parseFxChain(JuceFxEngine& engine, std::string_view arrayText);
