#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// One woken hand-over of an exchange block, as both ends build it: the
/// counter whose move ends the wait, the word and bit in which the waiting
/// side says it sleeps, and the suffix that, after the block's name, names
/// the Windows event of the wait.
template <class Block> struct WakeChannel {
    std::uint32_t& (*counter)(Block&) noexcept;
    std::uint32_t& (*sleepWord)(Block&) noexcept;
    std::uint32_t bit;
    std::string_view suffix;

    /// The event name of this channel for the block named `blockName`.
    std::string eventName(const std::string& blockName) const { return blockName + std::string(suffix); }
};

/// The word `member` of a block, as a channel's accessor.
template <auto member, class Block> std::uint32_t& blockWord(Block& block) noexcept { return block.*member; }

/// Element `index` of the word array `member` of a block, as a channel's accessor.
template <auto member, std::size_t index, class Block> std::uint32_t& blockWordAt(Block& block) noexcept
{
    return (block.*member)[index];
}
