#include "rackrunner/shell/PfxBuf.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"

#include <cstdio>
#include <iostream>

PfxBuf::PfxBuf(std::streambuf* previous)
    : targetBuf(previous)
    , pid(platform::currentProcessId())
    , startNs(platform::monotonicNs())
{ }

PfxBuf::~PfxBuf()
{
    if (targetBuf != nullptr && std::cerr.rdbuf() == this)
        std::cerr.rdbuf(targetBuf);
}

bool PfxBuf::writePrefix()
{
    if (!atLineStart)
        return true;
    atLineStart = false;
    char text[64];
    long long elapsedMs = (platform::monotonicNs() - startNs) / 1'000'000;
    int length = std::snprintf(text, sizeof text, "[p=%lu t=%lld] ", static_cast<unsigned long>(pid), elapsedMs);
    if (length <= 0)
        return true;
    return targetBuf->sputn(text, length) == length;
}

PfxBuf::int_type PfxBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    std::lock_guard guard(lock);
    char ch = traits_type::to_char_type(c);
    if (ch == '\n') {
        if (traits_type::eq_int_type(targetBuf->sputc(ch), traits_type::eof()))
            return traits_type::eof();
        atLineStart = true;
        return c;
    }
    if (!writePrefix())
        return traits_type::eof();
    return traits_type::eq_int_type(targetBuf->sputc(ch), traits_type::eof()) ? traits_type::eof() : c;
}

std::streamsize PfxBuf::xsputn(const char* s, std::streamsize n)
{
    std::lock_guard guard(lock);
    std::streamsize i = 0;
    while (i < n) {
        if (s[i] == '\n') {
            if (traits_type::eq_int_type(targetBuf->sputc('\n'), traits_type::eof()))
                break;
            atLineStart = true;
            ++i;
            continue;
        }
        if (!writePrefix())
            break;
        std::streamsize end = i;
        while (end < n && s[end] != '\n')
            ++end;
        if (targetBuf->sputn(s + i, end - i) != end - i)
            break;
        i = end;
    }
    return i;
}

int PfxBuf::sync()
{
    std::lock_guard guard(lock);
    return targetBuf->pubsync() == 0 ? 0 : -1;
}

PfxBufInstall::PfxBufInstall()
    : buffer(std::cerr.rdbuf())
{
    std::cerr.rdbuf(&buffer);
}

PfxBufInstall::~PfxBufInstall() { std::cerr.rdbuf(buffer.target()); }
