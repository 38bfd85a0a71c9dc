/*
 * Runs one synthcell client at a time with a block renderer over it, and carries the counts across
 * replacements. Each start() discards the old pair and builds a new one; the counts and error
 * queries read the current pair, so start() has to be called before them.
 */
#include "tools/synthrender/SynthcellChild.h"

#include "platform/ExitCode.h"

using namespace tidewell;

SynthcellChild::SynthcellChild(const SynthCellClient::Settings& settings)
    : settings(settings)
{ }

bool SynthcellChild::start()
{
    // Saves the outgoing renderer's counts before it is destroyed: 100 blocks from the first and
    // 20 from the second make renderedBlocks() 120.
    if (blockRenderer) {
        renderedBefore += blockRenderer->renderedCount();
        silentBefore += blockRenderer->silentCount();
        lateBefore += blockRenderer->lateEventCount();
    }
    // The renderer was built on *cell, so it goes before cell is replaced.
    blockRenderer.reset();
    cell = std::make_unique<SynthCellClient>();
    blockRenderer = std::make_unique<SynthCellRenderer>(*cell);
    return cell->start(settings) && blockRenderer->begin();
}

std::uint64_t SynthcellChild::renderedBlocks() const noexcept
{
    return renderedBefore + blockRenderer->renderedCount();
}

std::uint64_t SynthcellChild::silentBlocks() const noexcept { return silentBefore + blockRenderer->silentCount(); }

std::uint64_t SynthcellChild::lateEvents() const noexcept { return lateBefore + blockRenderer->lateEventCount(); }

bool SynthcellChild::cancelled() const { return cell->error() == SynthCellClient::Error::cancelled; }

bool SynthcellChild::lost() const
{
    return cell->error() == SynthCellClient::Error::childExited || cell->error() == SynthCellClient::Error::timeout;
}

bool SynthcellChild::hung() const { return cell->error() == SynthCellClient::Error::timeout; }

std::string SynthcellChild::errorText() const { return cell->errorText(); }

std::optional<int> SynthcellChild::stop(int timeoutMs) { return cell->stop(timeoutMs); }

std::string SynthcellChild::describeExit(int exitCode) const
{
    return "synthcell " + platform::describeExitCode(exitCode);
}

// Has to run before the next start(), which replaces the client asked here.
void SynthcellChild::rescue() { rescued = cell->publishedState(); }
