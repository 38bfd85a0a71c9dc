// The C interface's audio-path calls, driven against the real programs on a
// thread that counts its own heap allocations: none may allocate, the batch
// of the most events included.

#include "tidewell/tidewell_hosts.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Per thread, so allocations made meanwhile by other threads do not disturb the count. The
// constant initialiser matters too: operator new can read the flag at any time without running an
// initialiser first.
thread_local bool counting = false;
thread_local int allocations = 0;

// Every operator new below ends here. Only these are counted; memory taken by calling malloc
// directly is not.
void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc(0) may return null, but operator new must give a valid pointer even for size 0, so
    // one byte is requested instead.
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

/// Counts the allocations of this thread while it lives.
class AllocationCount {
public:
    // Starts from 0 each time. Counters must not be nested on one thread: the inner one would
    // reset the tally and, when it ends, switch counting off for the outer.
    AllocationCount()
    {
        allocations = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    int seen() const { return allocations; }
};

constexpr unsigned kFrames = 256;
constexpr int kMaxBatch = 64;
constexpr int kRounds = 40;
const std::string kPlugins = TIDEWELL_PLUGIN_DIR;

/// Calls `attempt` until it answers other than TW_NOT_YET, for up to 5 s.
template <typename Attempt> tw_status untilAnswered(Attempt attempt)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    tw_status status = attempt();
    while (status == TW_NOT_YET && std::chrono::steady_clock::now() < deadline)
        status = attempt();
    return status;
}

// Alternates note-on (0x90) and note-off (0x80), each pair on one note: i = 0 and 1 use note 48, i
// = 62 and 63 use 48 + 31 = 79. The last value rises from 0 to 63, within a block of 256 frames.
std::array<tw_midi_event, kMaxBatch> fullBatch()
{
    std::array<tw_midi_event, kMaxBatch> batch {};
    for (int i = 0; i < kMaxBatch; ++i) {
        const bool on = i % 2 == 0;
        batch[static_cast<std::size_t>(i)]
            = { static_cast<unsigned char>(on ? 0x90 : 0x80), static_cast<unsigned char>(48 + i / 2),
                  static_cast<unsigned char>(on ? 90 : 0), static_cast<unsigned short>(i) };
    }
    return batch;
}

class CApiAllocation : public ::testing::Test {
protected:
    std::array<float, kFrames> left {};
    std::array<float, kFrames> right {};
};

TEST_F(CApiAllocation, SynthCallsDoNotAllocate)
{
    tw_synth* synth = tw_synth_create();
    ASSERT_EQ(tw_synth_start(synth, SYNTHCELL_PATH, (kPlugins + "/mda-vst3.vst3").c_str(), 0, 48000.0, kFrames), 1)
        << tw_synth_error_text(synth);
    // Built before counting starts, as are the path strings, so that the counted loop holds little
    // besides the calls under test.
    const auto batch = fullBatch();
    int sent = 0;
    int taken = 0;
    int allocated = 0;
    {
        AllocationCount count;
        for (int round = 0; round < kRounds; ++round) {
            // The blocking pair with the largest batch, then the real-time pair.
            sent += tw_synth_send_midi(synth, batch.data(), kMaxBatch);
            taken += tw_synth_take_block(synth, left.data(), right.data());
            sent += tw_synth_send_midi_now(synth, batch.data(), kMaxBatch) == TW_OK ? 1 : 0;
            taken += untilAnswered([&] { return tw_synth_take_block_now(synth, left.data(), right.data()); }) == TW_OK;
        }
        // Copied out while the counter lives, and checked after the scope, because the test macros
        // may allocate when they build messages.
        allocated = count.seen();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_GE(sent, kRounds) << tw_synth_error_text(synth);
    // Each round takes one block with the blocking call and one with the polled call, so 2 * 40 =
    // 80 are due.
    EXPECT_EQ(taken, 2 * kRounds) << tw_synth_error_text(synth);
    tw_synth_destroy(synth);
}

TEST_F(CApiAllocation, EffectCallsDoNotAllocate)
{
    tw_fx_bridge* bridge = tw_fx_create(48000, kFrames);
    ASSERT_NE(bridge, nullptr);
    tw_fx_add_plugin(bridge, (kPlugins + "/again.vst3").c_str(), nullptr, 0);
    ASSERT_EQ(tw_fx_launch(bridge, RACKRUNNER_PATH, (std::string(TEMP_FOLDER) + "/alloc-job.json").c_str(), nullptr), 1)
        << tw_fx_error_text(bridge);
    int answered = 0;
    int allocated = 0;
    {
        AllocationCount count;
        for (int round = 0; round < kRounds; ++round) {
            // Without an accepted push there is nothing to wait for, so polling is skipped. The
            // missed round still fails the test, as answered must reach 40.
            if (tw_fx_push_now(bridge, left.data(), right.data()) != TW_OK)
                continue;
            answered += untilAnswered([&] { return tw_fx_pull_now(bridge, left.data(), right.data()); }) == TW_OK;
        }
        allocated = count.seen();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(answered, kRounds);
    tw_fx_destroy(bridge);
}

TEST_F(CApiAllocation, RecoveringCallsDoNotAllocate)
{
    tw_rsynth* synth = tw_rsynth_create();
    ASSERT_EQ(tw_rsynth_start(synth, SYNTHCELL_PATH, (kPlugins + "/mda-vst3.vst3").c_str(), 0, 48000.0, kFrames), TW_OK)
        << tw_rsynth_error_text(synth);
    tw_rfx* chain = tw_rfx_create(48000, kFrames);
    tw_rfx_add_plugin(chain, (kPlugins + "/again.vst3").c_str(), nullptr, 0);
    ASSERT_EQ(
        tw_rfx_start(chain, RACKRUNNER_PATH, (std::string(TEMP_FOLDER) + "/alloc-rjob.json").c_str(), nullptr), TW_OK)
        << tw_rfx_error_text(chain);
    const auto batch = fullBatch();
    int blocks = 0;
    int allocated = 0;
    {
        AllocationCount count;
        for (int round = 0; round < kRounds; ++round) {
            blocks += tw_rsynth_render(synth, batch.data(), kMaxBatch, left.data(), right.data(), 20000) == TW_OK;
            tw_rfx_push(chain, left.data(), right.data());
            blocks += tw_rfx_pull(chain, left.data(), right.data(), 20000) == TW_OK;
        }
        allocated = count.seen();
    }
    EXPECT_EQ(allocated, 0);
    // Each of the two calls adds at most 40, so a sum above 40 proves that both the synth and the
    // chain delivered at least once.
    EXPECT_GT(blocks, kRounds);
    tw_rfx_destroy(chain);
    tw_rsynth_destroy(synth);
}

} // namespace

// Replaces the global operator for the whole test program, so allocations in other code that uses
// it are seen too.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form must report failure as null; an exception leaving a noexcept function would
    // end the program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The memory comes from malloc, so each form of delete must use free. Change the two sides
// together.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
