#pragma once

// A test plug-in's audio callback that crashes or hangs after a number of
// blocks, for the hosts' crash and hang handling. Shared by the VST2 and the
// VST3 test plug-ins; each variant picks its fault at compile time:
//
//   TP_CRASH_AFTER_BLOCKS=K   the K+1-th block with audio writes to an invalid address
//   TP_HANG_AFTER_BLOCKS=K    the K+1-th block with audio never returns
//
// When the environment variable TP_FAULT_MARKER names a file, the fault
// happens only while that file does not exist, and the plug-in creates it
// right before faulting: a host started again with the same environment runs
// on. Without the variable every run faults.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace testplugins {

class BlockFault {
public:
    enum class Kind { none, crash, hang };

    /// `name` tags the announcement on the error stream.
    BlockFault(const char* name, Kind kind, std::int64_t afterBlocks)
        : name(name)
        , kind(kind)
        , afterBlocks(afterBlocks)
    { }

    /// The variant's fault, from the compile definitions.
    static BlockFault fromVariant(const char* name)
    {
#if defined(TP_CRASH_AFTER_BLOCKS)
        return { name, Kind::crash, TP_CRASH_AFTER_BLOCKS };
#elif defined(TP_HANG_AFTER_BLOCKS)
        return { name, Kind::hang, TP_HANG_AFTER_BLOCKS };
#else
        return { name, Kind::none, 0 };
#endif
    }

    /// Reads TP_FAULT_MARKER. Called while the plug-in is set up, never per block.
    void arm()
    {
        const char* path = std::getenv("TP_FAULT_MARKER");
        marker = path != nullptr ? path : "";
    }

    /// Counts one block; `frames` 0 does not count. Faults on the block after
    /// the variant's count. To be called from the realtime context: only the
    /// faulting block makes system calls.
    void onBlock(std::int64_t frames)
    {
        if (kind == Kind::none || frames <= 0 || blocks++ != afterBlocks || !claim())
            return;
        announce(kind == Kind::crash ? "crashing" : "hanging");
        if (kind == Kind::crash)
            writeToInvalidAddress();
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    // False when the marker file exists already; creates it otherwise.
    bool claim() const
    {
        if (marker.empty())
            return true;
        std::error_code error;
        if (std::filesystem::exists(marker, error))
            return false;
        std::ofstream created(marker);
        return true;
    }

    void announce(const char* what) const
    {
        std::fprintf(stderr, "[%s] %s in process after %lld blocks\n", name, what, static_cast<long long>(afterBlocks));
        std::fflush(stderr);
    }

    __attribute__((noinline)) static void writeToInvalidAddress()
    {
        // Hidden from the optimiser, which would otherwise turn a known null
        // store into a trap instruction.
        volatile std::uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;
    }

    const char* name;
    Kind kind;
    std::int64_t afterBlocks;
    std::string marker;
    std::int64_t blocks = 0;
};

} // namespace testplugins
