/*
 * Saves and restores a plug-in's programs as a big-endian bank of fixed-size records, handling
 * parameters one at a time. The programs are cached in a list: learn fills it by stepping the
 * plug-in through its programs, capture refreshes the current entry and writes them all out, and
 * apply replaces it. Loading goes through parse, which checks the whole bank into a separate list
 * before apply sends anything to the plug-in. Both learn and apply switch programs and select the
 * wanted one at the end.
 */
#include "synthcell/vst2/Vst2ParameterBank.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace vst2;

namespace {

constexpr std::int32_t kGetProgram = 3;
constexpr std::int32_t kSetProgramName = 4;
constexpr std::int32_t kGetProgramName = 5;
constexpr std::size_t kNameBytes = 28; ///< a program record's name field
// Eight 4-byte words, 32 bytes, then 124 reserved bytes.
constexpr std::size_t kBankHeader = 156; ///< up to the first program record, version 2
constexpr std::size_t kProgramHeader = 56; ///< up to the first parameter value
constexpr std::uint32_t kBankVersion = 2;
constexpr std::uint32_t kProgramVersion = 1;

// The array size of 5 rejects, at compile time, a literal without exactly four characters. "CcnK"
// becomes 0x43636E4B; the uint8_t casts stop a negative char from spreading its sign bits.
constexpr std::uint32_t fourCc(const char (&text)[5])
{
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16)
        | (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

constexpr std::uint32_t kChunkMagic = fourCc("CcnK");
constexpr std::uint32_t kBankMagic = fourCc("FxBk");
constexpr std::uint32_t kProgramMagic = fourCc("FxCk");

VstIntPtr ask(AEffect& effect, std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr)
{
    return effect.dispatcher(&effect, opcode, index, value, ptr, 0.0f);
}

void putWord(std::vector<std::uint8_t>& out, std::uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Reads four bytes without a bounds check, so the caller must know that at + 3 lies inside.
std::uint32_t wordAt(const std::vector<std::uint8_t>& in, std::size_t at)
{
    return (std::uint32_t(in[at]) << 24) | (std::uint32_t(in[at + 1]) << 16) | (std::uint32_t(in[at + 2]) << 8)
        | std::uint32_t(in[at + 3]);
}

/// The number of programs the bank holds: a plug-in without programs still
/// has its one set of parameters.
std::int32_t programCountOf(const AEffect& effect) { return std::max(effect.numPrograms, 1); }

std::size_t programBytes(const AEffect& effect) { return kProgramHeader + 4 * std::size_t(effect.numParams); }

} // namespace

Vst2ParameterBank::Program Vst2ParameterBank::readCurrent(AEffect& effect)
{
    Program program;
    char name[256] = {};
    ask(effect, kGetProgramName, 0, 0, name);
    name[sizeof name - 1] = 0;
    program.name = name;
    // A missing getParameter yields zeros, which keeps the value count at numParams and the record
    // at its computed size.
    for (std::int32_t i = 0; i < effect.numParams; ++i)
        program.values.push_back(effect.getParameter != nullptr ? effect.getParameter(&effect, i) : 0.0f);
    return program;
}

void Vst2ParameterBank::learn(AEffect& effect)
{
    programs.clear();
    if (effect.numPrograms <= 1) {
        programs.push_back(readCurrent(effect));
        return;
    }
    const auto current = static_cast<std::int32_t>(ask(effect, kGetProgram));
    for (std::int32_t p = 0; p < effect.numPrograms; ++p) {
        // The name and values are read from the selected program, hence the switch before each
        // reading.
        ask(effect, effSetProgram, 0, p);
        programs.push_back(readCurrent(effect));
    }
    ask(effect, effSetProgram, 0, current);
}

std::vector<std::uint8_t> Vst2ParameterBank::capture(AEffect& effect)
{
    // An empty or wrongly sized cache is rebuilt; otherwise the other programs keep their cached
    // values and only the current one is read again.
    if (programs.size() != static_cast<std::size_t>(programCountOf(effect)))
        learn(effect);
    std::int32_t current = effect.numPrograms > 1 ? static_cast<std::int32_t>(ask(effect, kGetProgram)) : 0;
    if (current < 0 || current >= static_cast<std::int32_t>(programs.size()))
        current = 0;
    programs[static_cast<std::size_t>(current)] = readCurrent(effect);

    std::vector<std::uint8_t> out;
    const std::size_t total = kBankHeader + programs.size() * programBytes(effect);
    out.reserve(total);
    putWord(out, kChunkMagic);
    // The size field leaves out the magic and itself: two programs of 10 parameters make 156 + 2 *
    // 96 = 348 bytes, stored as 340.
    putWord(out, static_cast<std::uint32_t>(total - 8));
    putWord(out, kBankMagic);
    putWord(out, kBankVersion);
    putWord(out, static_cast<std::uint32_t>(effect.uniqueID));
    putWord(out, static_cast<std::uint32_t>(effect.version));
    putWord(out, static_cast<std::uint32_t>(programs.size()));
    putWord(out, static_cast<std::uint32_t>(current));
    out.resize(kBankHeader, 0); // the reserved tail of the header
    for (const Program& program : programs) {
        putWord(out, kChunkMagic);
        putWord(out, static_cast<std::uint32_t>(programBytes(effect) - 8));
        putWord(out, kProgramMagic);
        putWord(out, kProgramVersion);
        putWord(out, static_cast<std::uint32_t>(effect.uniqueID));
        putWord(out, static_cast<std::uint32_t>(effect.version));
        putWord(out, static_cast<std::uint32_t>(effect.numParams));
        std::size_t nameAt = out.size();
        out.resize(nameAt + kNameBytes, 0);
        // At most 27 bytes are copied, so the zero-filled field keeps a terminator.
        std::memcpy(out.data() + nameAt, program.name.data(), std::min(program.name.size(), kNameBytes - 1));
        for (float value : program.values)
            putWord(out, std::bit_cast<std::uint32_t>(value));
    }
    return out;
}

bool Vst2ParameterBank::parse(const AEffect& effect, const std::vector<std::uint8_t>& bytes, std::vector<Program>& out,
    std::int32_t& current) const
{
    // The size test comes first because the wordAt calls after it need a whole header.
    if (bytes.size() < kBankHeader || wordAt(bytes, 0) != kChunkMagic || wordAt(bytes, 8) != kBankMagic
        || wordAt(bytes, 16) != static_cast<std::uint32_t>(effect.uniqueID))
        return false;
    const std::uint32_t count = wordAt(bytes, 24);
    const std::size_t each = programBytes(effect);
    // Fewer programs than the plug-in has are accepted, but the length must match exactly, which
    // keeps the reads below in range.
    if (count == 0 || count > static_cast<std::uint32_t>(programCountOf(effect))
        || bytes.size() != kBankHeader + count * each)
        return false;
    // A version 1 header has no current program at offset 28, so the first program is chosen.
    current = wordAt(bytes, 12) >= kBankVersion ? static_cast<std::int32_t>(wordAt(bytes, 28)) : 0;
    if (current < 0 || static_cast<std::uint32_t>(current) >= count)
        current = 0;
    out.clear();
    for (std::uint32_t p = 0; p < count; ++p) {
        const std::size_t at = kBankHeader + p * each;
        // Records are spaced by the plug-in's own parameter count, so a record that states another
        // count cannot be read with this spacing.
        if (wordAt(bytes, at) != kChunkMagic || wordAt(bytes, at + 8) != kProgramMagic
            || wordAt(bytes, at + 24) != static_cast<std::uint32_t>(effect.numParams))
            return false;
        Program program;
        const char* name = reinterpret_cast<const char*>(bytes.data() + at + 28);
        program.name.assign(name, strnlen(name, kNameBytes));
        for (std::int32_t i = 0; i < effect.numParams; ++i) {
            float value = std::bit_cast<float>(wordAt(bytes, at + kProgramHeader + 4 * std::size_t(i)));
            program.values.push_back(std::clamp(value, 0.0f, 1.0f)); // a parameter lives in 0..1
        }
        out.push_back(std::move(program));
    }
    return true;
}

bool Vst2ParameterBank::fits(const AEffect& effect, const std::vector<std::uint8_t>& bytes) const
{
    std::vector<Program> parsed;
    std::int32_t current = 0;
    return parse(effect, bytes, parsed, current);
}

bool Vst2ParameterBank::apply(AEffect& effect, const std::vector<std::uint8_t>& bytes)
{
    std::vector<Program> parsed;
    std::int32_t current = 0;
    // Everything is checked before the first call that changes the plug-in, so a refused bank
    // leaves both its programs and the cache as they were.
    if (!parse(effect, bytes, parsed, current) || effect.setParameter == nullptr)
        return false;
    for (std::size_t p = 0; p < parsed.size(); ++p) {
        if (effect.numPrograms > 1)
            ask(effect, effSetProgram, 0, static_cast<VstIntPtr>(p));
        // The dispatcher takes a non-const pointer, so the plug-in gets a zero-padded copy and the
        // parsed name stays intact for the cache.
        std::string name = parsed[p].name;
        name.resize(kNameBytes, '\0');
        ask(effect, kSetProgramName, 0, 0, name.data());
        for (std::size_t i = 0; i < parsed[p].values.size(); ++i)
            effect.setParameter(&effect, static_cast<std::int32_t>(i), parsed[p].values[i]);
    }
    if (effect.numPrograms > 1)
        ask(effect, effSetProgram, 0, current);
    // A bank with 3 of 8 programs leaves 3 entries here, so the next capture sees the mismatch and
    // learns all 8.
    programs = std::move(parsed);
    return true;
}
