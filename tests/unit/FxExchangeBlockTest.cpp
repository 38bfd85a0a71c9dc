#include "rackrunner/exchange/FxExchangeBlock.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

TEST(FxExchangeBlock, SlotHelpersMaskCountersAndMatchTheLayout)
{
    auto block = std::make_unique<FxExchangeBlock>();
    auto* base = reinterpret_cast<char*>(block.get());
    EXPECT_EQ(reinterpret_cast<char*>(block->inputSlot(1, 6)) - base, 72 + 4096 + 1024 * 2);
    EXPECT_EQ(reinterpret_cast<char*>(block->outputSlot(1, 0xFFFFFFFFu)) - base, 8264 + 8192 + 1024 * 7);
    EXPECT_EQ(reinterpret_cast<char*>(&block->commandRecord(9)) - base, 24648 + 24);
    EXPECT_EQ(reinterpret_cast<char*>(&block->reportRecord(15)) - base, 24840 + 8 * 7);
}

// A producer and a consumer on two threads pass numbered payloads through the
// report ring with the publish/acquire rules; the consumer never sees a
// counter ahead of its payload.
TEST(FxExchangeBlock, TwoThreadRingRoundTripAcrossTheWrap)
{
    auto block = std::make_unique<FxExchangeBlock>();
    block->reportCount = 0xFFFFFFF0u;
    constexpr int kRecords = 20000;
    std::thread producer([&] {
        std::uint32_t read = 0xFFFFFFF0u;
        for (int i = 0; i < kRecords; ++i) {
            std::uint32_t count = block->reportCount;
            // Keep the ring from overrunning the consumer in this test.
            while (count - shared::loadAcquire(block->outRead) >= FxExchangeBlock::kReportSlots)
                std::this_thread::yield();
            block->reportRecord(count) = { i, -i };
            shared::publishIncrement(block->reportCount);
            (void)read;
        }
    });
    std::uint32_t next = 0xFFFFFFF0u;
    block->outRead = next;
    int expected = 0;
    while (expected < kRecords) {
        if (shared::loadAcquire(block->reportCount) == next)
            continue;
        FxReport record = block->reportRecord(next);
        ASSERT_EQ(record.key, expected);
        ASSERT_EQ(record.value, -expected);
        ++expected;
        shared::storeRelease(block->outRead, ++next);
    }
    producer.join();
    EXPECT_EQ(block->reportCount, 0xFFFFFFF0u + kRecords);
}

} // namespace
