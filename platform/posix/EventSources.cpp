#include "platform/EventSources.h"

#include "platform/Clock.h"

#include <poll.h>

#include <algorithm>
#include <new>
#include <vector>

namespace platform {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
// A watched descriptor that reads empty still gets its callback this often.
constexpr std::int64_t kIdleTurnNs = 20 * kNsPerMs;

struct Source {
    EventSourceId id = 0;
    int descriptor = -1; ///< -1 for a timer
    std::int64_t periodNs = 0;
    std::int64_t nextNs = 0; ///< when a timer is due, or a descriptor's next idle turn
    EventSourceCallback callback = nullptr;
    void* context = nullptr;
};

// Registrations, and the scratch space of one pass, sized when sources are
// added so that a pass allocates nothing.
struct Registry {
    std::vector<Source> sources;
    std::vector<pollfd> polled;
    std::vector<EventSourceId> due;
    EventSourceId lastId = 0;
    bool serving = false;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

EventSourceId add(Source source) noexcept
{
    Registry& r = registry();
    try {
        r.polled.reserve(r.sources.size() + 1);
        r.due.reserve(r.sources.size() + 1);
        do {
            ++r.lastId;
        } while (r.lastId == 0);
        source.id = r.lastId;
        r.sources.push_back(source);
        return source.id;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

const Source* find(EventSourceId id)
{
    const auto& sources = registry().sources;
    auto found = std::find_if(sources.begin(), sources.end(), [id](const Source& s) { return s.id == id; });
    return found != sources.end() ? &*found : nullptr;
}

// Fills `due` with the sources to call in this pass, in registration order.
void collectDue(Registry& r, IdleTurns turns)
{
    r.polled.clear();
    for (const Source& source : r.sources) {
        if (source.descriptor >= 0)
            r.polled.push_back(pollfd { source.descriptor, POLLIN, 0 });
    }
    if (!r.polled.empty() && ::poll(r.polled.data(), r.polled.size(), 0) < 0) {
        for (pollfd& entry : r.polled)
            entry.revents = 0;
    }
    const std::int64_t now = monotonicNs();
    std::size_t polledIndex = 0;
    r.due.clear();
    for (Source& source : r.sources) {
        bool readable = false;
        if (source.descriptor >= 0)
            readable = (r.polled[polledIndex++].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (!readable && (now < source.nextNs || (source.descriptor >= 0 && turns == IdleTurns::withheld)))
            continue;
        r.due.push_back(source.id);
        source.nextNs = now + (source.descriptor >= 0 ? kIdleTurnNs : source.periodNs);
    }
}

} // namespace

EventSourceId watchDescriptor(int descriptor, EventSourceCallback callback, void* context) noexcept
{
    if (descriptor < 0 || callback == nullptr)
        return 0;
    return add(Source { 0, descriptor, 0, monotonicNs() + kIdleTurnNs, callback, context });
}

EventSourceId startTimer(std::uint32_t periodMs, EventSourceCallback callback, void* context) noexcept
{
    if (callback == nullptr)
        return 0;
    const std::int64_t periodNs = std::max<std::int64_t>(periodMs, 1) * kNsPerMs;
    return add(Source { 0, -1, periodNs, monotonicNs() + periodNs, callback, context });
}

void removeEventSource(EventSourceId id) noexcept
{
    if (id == 0)
        return;
    auto& sources = registry().sources;
    std::erase_if(sources, [id](const Source& s) { return s.id == id; });
}

std::uint32_t eventSourceCount() noexcept { return static_cast<std::uint32_t>(registry().sources.size()); }

void serveEventSources(IdleTurns turns) noexcept
{
    Registry& r = registry();
    if (r.serving || r.sources.empty())
        return;
    r.serving = true;
    collectDue(r, turns);
    // Callbacks may add and remove sources: each due one is looked up again
    // just before its call, and one removed meanwhile is skipped. A source
    // added makes room for itself in `due`, which may move it, so `due` is
    // walked by index rather than by iterators the move would leave dangling.
    for (std::size_t i = 0; i < r.due.size(); ++i) {
        const Source* source = find(r.due[i]);
        if (source != nullptr)
            source->callback(source->context);
    }
    r.serving = false;
}

} // namespace platform
