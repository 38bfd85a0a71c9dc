#include "rackrunner/shell/PfxBuf.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "platform/ThreadExit.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

/// The line a thread is writing, until its newline; made on the thread's
/// first write and destroyed as the thread ends. Its fields are guarded by
/// the owner's lock; `owner` changes only under registryLock.
struct PfxBuf::Line {
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    /// What the line holds goes on.
    ~Line();

    std::atomic<PfxBuf*> owner { nullptr };
    Line* next = nullptr; ///< in the owner's list
    bool continued = false; ///< an earlier piece of this line went on already
    std::int64_t firstNs = 0; ///< when the piece's first character came
    std::size_t length = 0;
    char text[1024];
};

namespace {

/// Guards which buffer a thread's line belongs to against that buffer's end.
/// Taken before a buffer's lock, never while holding one.
std::mutex registryLock;

// The thread ends: what it holds goes on, and its line goes.
void endThreadLine(void* line) { std::unique_ptr<PfxBuf::Line> ended(static_cast<PfxBuf::Line*>(line)); }

platform::ThreadExitSlot& threadLines()
{
    static platform::ThreadExitSlot slot(endThreadLine);
    return slot;
}

/// The calling thread's line, made on its first write.
PfxBuf::Line& threadLine()
{
    if (void* line = threadLines().get())
        return *static_cast<PfxBuf::Line*>(line);
    auto line = std::make_unique<PfxBuf::Line>();
    threadLines().set(line.get());
    return *line.release();
}

/// The calling thread's line if it has one.
PfxBuf::Line* existingThreadLine() { return static_cast<PfxBuf::Line*>(threadLines().get()); }

} // namespace

PfxBuf::Line::~Line()
{
    std::lock_guard registry(registryLock);
    if (PfxBuf* buffer = owner.load(std::memory_order_acquire))
        buffer->release(*this);
}

PfxBuf::PfxBuf(std::streambuf* previous)
    : targetBuf(previous)
    , pid(platform::currentProcessId())
    , startNs(platform::monotonicNs())
{ }

PfxBuf::~PfxBuf()
{
    {
        std::lock_guard registry(registryLock);
        std::lock_guard guard(lock);
        for (Line* line = lines; line != nullptr; line = line->next) {
            if (line->length != 0)
                emit(*line, false);
            line->owner.store(nullptr, std::memory_order_release);
        }
        lines = nullptr;
        openLine = nullptr;
    }
    if (targetBuf != nullptr && std::cerr.rdbuf() == this)
        std::cerr.rdbuf(targetBuf);
}

void PfxBuf::flushAllThreads()
{
    {
        std::lock_guard guard(lock);
        for (Line* line = lines; line != nullptr; line = line->next) {
            if (line->length != 0)
                emit(*line, false);
        }
    }
    sync();
}

void PfxBuf::flushInstalled()
{
    if (auto* buffer = dynamic_cast<PfxBuf*>(std::cerr.rdbuf()))
        buffer->flushAllThreads();
}

PfxBuf::Line& PfxBuf::attachedLine()
{
    Line& line = threadLine();
    if (line.owner.load(std::memory_order_acquire) != this)
        attach(line);
    return line;
}

// The thread's first write through this buffer; what it still held for
// another buffer goes on there.
void PfxBuf::attach(Line& line)
{
    std::lock_guard registry(registryLock);
    if (PfxBuf* previous = line.owner.load(std::memory_order_acquire))
        previous->release(line);
    std::lock_guard guard(lock);
    line.continued = false;
    line.length = 0;
    line.next = lines;
    lines = &line;
    line.owner.store(this, std::memory_order_release);
}

// Under registryLock: the line's text goes on and the line leaves the list.
void PfxBuf::release(Line& line)
{
    std::lock_guard guard(lock);
    if (line.length != 0)
        emit(line, false);
    if (openLine == &line)
        openLine = nullptr; // the target stays mid-line; the next line breaks it
    for (Line** link = &lines; *link != nullptr; link = &(*link)->next) {
        if (*link == &line) {
            *link = line.next;
            break;
        }
    }
    line.next = nullptr;
    line.owner.store(nullptr, std::memory_order_release);
}

bool PfxBuf::put(const char* text, std::size_t length)
{
    const auto size = static_cast<std::streamsize>(length);
    return targetBuf->sputn(text, size) == size;
}

// Another thread's piece is open on the target: it ends here, and its line
// goes on later as a line of its own.
bool PfxBuf::breakOpenLine(const Line& line)
{
    if (!midLine || openLine == &line)
        return true;
    if (openLine != nullptr)
        openLine->continued = false;
    openLine = nullptr;
    midLine = false;
    return !traits_type::eq_int_type(targetBuf->sputc('\n'), traits_type::eof());
}

/// Under the lock: writes the line's gathered text, with the prefix stamped
/// at its first character when it begins a line (an empty line stays bare),
/// and the newline when `lineEnds`.
bool PfxBuf::emit(Line& line, bool lineEnds)
{
    bool written = breakOpenLine(line);
    if (written && !line.continued && line.length != 0) {
        char head[64];
        long long elapsedMs = (line.firstNs - startNs) / 1'000'000;
        int headLength
            = std::snprintf(head, sizeof head, "[p=%lu t=%lld] ", static_cast<unsigned long>(pid), elapsedMs);
        if (headLength > 0)
            written = put(head, std::min(static_cast<std::size_t>(headLength), sizeof head - 1));
    }
    written = written && put(line.text, line.length);
    if (lineEnds)
        written = written && !traits_type::eq_int_type(targetBuf->sputc('\n'), traits_type::eof());
    bool opened = !lineEnds && (line.length != 0 || line.continued);
    line.continued = opened;
    line.length = 0;
    midLine = opened;
    openLine = opened ? &line : nullptr;
    return written;
}

/// Under the lock: adds text without newlines to the line, handing on the
/// pieces that fill its buffer.
bool PfxBuf::append(Line& line, const char* text, std::size_t length)
{
    while (length != 0) {
        if (line.length == sizeof line.text && !emit(line, false))
            return false;
        if (line.length == 0)
            line.firstNs = platform::monotonicNs();
        std::size_t take = std::min(length, sizeof line.text - line.length);
        std::memcpy(line.text + line.length, text, take);
        line.length += take;
        text += take;
        length -= take;
    }
    return true;
}

PfxBuf::int_type PfxBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    Line& line = attachedLine();
    char character = traits_type::to_char_type(c);
    std::lock_guard guard(lock);
    bool written = character == '\n' ? emit(line, true) : append(line, &character, 1);
    return written ? c : traits_type::eof();
}

std::streamsize PfxBuf::xsputn(const char* s, std::streamsize n)
{
    Line& line = attachedLine();
    std::lock_guard guard(lock);
    std::streamsize i = 0;
    while (i < n) {
        if (s[i] == '\n') {
            if (!emit(line, true))
                break;
            ++i;
            continue;
        }
        const void* newline = std::memchr(s + i, '\n', static_cast<std::size_t>(n - i));
        std::streamsize end = newline != nullptr ? static_cast<const char*>(newline) - s : n;
        if (!append(line, s + i, static_cast<std::size_t>(end - i)))
            break;
        i = end;
    }
    return i;
}

int PfxBuf::sync()
{
    std::lock_guard guard(lock);
    Line* line = existingThreadLine();
    bool written = true;
    if (line != nullptr && line->owner.load(std::memory_order_acquire) == this && line->length != 0)
        written = emit(*line, false);
    return written && targetBuf->pubsync() == 0 ? 0 : -1;
}

PfxBufInstall::PfxBufInstall()
    : buffer(std::cerr.rdbuf())
    , previousFlags(std::cerr.flags())
{
    std::cerr.unsetf(std::ios_base::unitbuf);
    std::cerr.rdbuf(&buffer);
}

PfxBufInstall::~PfxBufInstall()
{
    std::cerr.rdbuf(buffer.target());
    std::cerr.flags(previousFlags);
}
