#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <streambuf>

/// A stream buffer that prefixes every line with "[p=<pid> t=<ms>] " and
/// hands each line on whole: a thread's line is gathered (in a buffer of that
/// thread's, without allocating) until its newline and then written, prefix
/// and all, under one mutex, so lines that several threads build from many
/// small writes never interleave. A line longer than the buffer goes on in
/// pieces; a thread's unfinished line goes on when the stream is destroyed.
class PfxBuf : public std::streambuf {
public:
    /// Takes `previous` (not owned) as the target of all output.
    explicit PfxBuf(std::streambuf* previous);
    ~PfxBuf() override;

    PfxBuf(const PfxBuf&) = delete;
    PfxBuf& operator=(const PfxBuf&) = delete;

    /// The buffer output goes on to.
    std::streambuf* target() const noexcept { return targetBuf; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool add(char c);
    bool emit(bool lineEnds);
    int prefix(char* text, std::size_t size) const;

    std::streambuf* targetBuf;
    std::mutex lock;
    std::uint32_t pid;
    std::int64_t startNs;
};

/// Installs a PfxBuf on std::cerr for its lifetime and puts the previous
/// buffer back when it goes away, on every return path.
class PfxBufInstall {
public:
    PfxBufInstall();
    ~PfxBufInstall();
    PfxBufInstall(const PfxBufInstall&) = delete;
    PfxBufInstall& operator=(const PfxBufInstall&) = delete;

private:
    PfxBuf buffer;
};
