#include "rackrunner/shell/PfxBuf.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {

/// The line a thread is writing, until its newline.
struct PendingLine {
    const PfxBuf* owner = nullptr;
    bool continued = false; ///< an earlier piece of this line went on already
    std::size_t length = 0;
    char text[1024];
};

thread_local PendingLine pending;

} // namespace

PfxBuf::PfxBuf(std::streambuf* previous)
    : targetBuf(previous)
    , pid(platform::currentProcessId())
    , startNs(platform::monotonicNs())
{ }

PfxBuf::~PfxBuf()
{
    if (pending.owner == this && pending.length != 0)
        emit(false);
    if (pending.owner == this)
        pending.owner = nullptr;
    if (targetBuf != nullptr && std::cerr.rdbuf() == this)
        std::cerr.rdbuf(targetBuf);
}

int PfxBuf::prefix(char* text, std::size_t size) const
{
    long long elapsedMs = (platform::monotonicNs() - startNs) / 1'000'000;
    return std::snprintf(text, size, "[p=%lu t=%lld] ", static_cast<unsigned long>(pid), elapsedMs);
}

/// Writes the thread's pending text, with the prefix at the start of a line
/// (an empty line stays bare), and the newline when `lineEnds`.
bool PfxBuf::emit(bool lineEnds)
{
    char head[64];
    int headLength = 0;
    if (!pending.continued && pending.length != 0)
        headLength = std::max(prefix(head, sizeof head), 0);
    bool written = true;
    {
        std::lock_guard guard(lock);
        if (headLength > 0)
            written = targetBuf->sputn(head, headLength) == headLength;
        const auto length = static_cast<std::streamsize>(pending.length);
        written = written && targetBuf->sputn(pending.text, length) == length;
        if (lineEnds)
            written = written && !traits_type::eq_int_type(targetBuf->sputc('\n'), traits_type::eof());
    }
    pending.continued = !lineEnds;
    pending.length = 0;
    return written;
}

bool PfxBuf::add(char c)
{
    if (pending.owner != this) {
        pending.owner = this;
        pending.continued = false;
        pending.length = 0;
    }
    if (c == '\n')
        return emit(true);
    if (pending.length == sizeof pending.text && !emit(false))
        return false;
    pending.text[pending.length++] = c;
    return true;
}

PfxBuf::int_type PfxBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    return add(traits_type::to_char_type(c)) ? c : traits_type::eof();
}

std::streamsize PfxBuf::xsputn(const char* s, std::streamsize n)
{
    std::streamsize i = 0;
    while (i < n && add(s[i]))
        ++i;
    return i;
}

int PfxBuf::sync()
{
    // An unfinished line waits for its newline; what is written goes on.
    std::lock_guard guard(lock);
    return targetBuf->pubsync() == 0 ? 0 : -1;
}

PfxBufInstall::PfxBufInstall()
    : buffer(std::cerr.rdbuf())
{
    std::cerr.rdbuf(&buffer);
}

PfxBufInstall::~PfxBufInstall() { std::cerr.rdbuf(buffer.target()); }
