#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>
#include <mutex>
#include <streambuf>

/// A stream buffer that prefixes every line with "[p=<pid> t=<ms>] ", t
/// taken when the line's first character is written, and hands each line on
/// whole: a thread's line is gathered (in a buffer of that thread's, made on
/// its first write) until its newline and then written, prefix and all, under one
/// mutex, so lines that several threads build from many small writes never
/// interleave. What a thread holds of an unfinished line goes on when it
/// flushes, when it ends and when the buffer is destroyed; a line longer than
/// the gathering buffer goes on in pieces. When another thread's line comes
/// while such a piece is open on the target, the piece is ended with a
/// newline first, and its rest is a line of its own with a new prefix.
class PfxBuf : public std::streambuf {
public:
    /// Takes `previous` (not owned) as the target of all output.
    explicit PfxBuf(std::streambuf* previous);
    ~PfxBuf() override;

    PfxBuf(const PfxBuf&) = delete;
    PfxBuf& operator=(const PfxBuf&) = delete;

    /// The buffer output goes on to.
    std::streambuf* target() const noexcept { return targetBuf; }

    /// Writes what every thread holds of an unfinished line, as if each had
    /// flushed, and flushes the target: for an exit that runs no destructors
    /// and ends no threads. Any thread.
    void flushAllThreads();

    /// flushAllThreads on the PfxBuf that std::cerr writes through, if any.
    static void flushInstalled();

    /// One thread's gathered text (defined with the buffer's code).
    struct Line;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    Line& attachedLine();
    void attach(Line& line);
    void release(Line& line);
    bool append(Line& line, const char* text, std::size_t length);
    bool emit(Line& line, bool lineEnds);
    bool breakOpenLine(const Line& line);
    bool put(const char* text, std::size_t length);

    std::streambuf* targetBuf;
    std::mutex lock;
    Line* lines = nullptr; ///< the threads that write through this buffer; guarded by lock
    bool midLine = false; ///< the target's last character is no newline; guarded by lock
    Line* openLine = nullptr; ///< whose piece is open on the target, if its thread still runs; guarded by lock
    std::uint32_t pid;
    std::int64_t startNs;
};

/// Installs a PfxBuf on std::cerr for its lifetime and puts the previous
/// buffer back when it goes away, on every return path. Meanwhile the stream
/// flushes only when told (std::endl, std::flush) rather than after every
/// insertion, so that a line built from several insertions stays whole.
class PfxBufInstall {
public:
    PfxBufInstall();
    ~PfxBufInstall();
    PfxBufInstall(const PfxBufInstall&) = delete;
    PfxBufInstall& operator=(const PfxBufInstall&) = delete;

private:
    PfxBuf buffer;
    std::ios_base::fmtflags previousFlags;
};
