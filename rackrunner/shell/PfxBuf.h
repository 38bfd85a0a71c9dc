#pragma once

#include <cstdint>
#include <mutex>
#include <streambuf>

/// A stream buffer that prefixes every line with "[p=<pid> t=<ms>] " and
/// serialises all writers with one mutex. It keeps no buffer of its own, so
/// every write goes straight on to the previous buffer of the stream.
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
    bool writePrefix();

    std::streambuf* targetBuf;
    std::mutex lock;
    bool atLineStart = true;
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
