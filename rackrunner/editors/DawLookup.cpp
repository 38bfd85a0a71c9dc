/*
 * Locates the workstation by image name and then chooses one of its top-level windows as the main
 * one. The process search climbs the parent chain first and falls back to a scan of the whole
 * process list; the pid it finds is cached in an atomic shared by later calls. The window search
 * describes that pid's windows as plain candidate records and ranks them, so both the process
 * choice and the window choice can run on supplied data without asking the system.
 */
#include "rackrunner/editors/DawLookup.h"

#include "platform/ProcessWatch.h"

#include <atomic>
#include <tuple>

namespace {

constexpr int kAncestorLevels = 3;
constexpr std::size_t kClassBufferChars = 64;

// 0 means not found yet, so a failed search leaves the cache open and the next call searches
// again.
std::atomic<std::uint32_t> foundDawPid { 0 };

// The result points into `snapshot` and is valid only as long as that vector lives.
const platform::ProcessEntry* findProcess(const std::vector<platform::ProcessEntry>& snapshot, std::uint32_t pid)
{
    for (const auto& process : snapshot) {
        if (process.pid == pid)
            return &process;
    }
    return nullptr;
}

std::string imageNameOf(std::uint32_t pid, const ProcessSnapshotSource& takeSnapshot)
{
    auto snapshot = takeSnapshot();
    if (!snapshot)
        return {};
    const auto* process = findProcess(*snapshot, pid);
    return process != nullptr ? process->imageName : std::string();
}

// With self 40, parent 30 and grandparent 20 being the workstation, level 0 rejects 30 and level 1
// returns 20. A process that has vanished from a later snapshot ends the climb with 0.
std::uint32_t dawAncestor(std::uint32_t selfPid, const ProcessSnapshotSource& takeSnapshot)
{
    std::uint32_t current = selfPid;
    for (int level = 0; level < kAncestorLevels; ++level) {
        auto snapshot = takeSnapshot();
        if (!snapshot)
            return 0;
        const auto* process = findProcess(*snapshot, current);
        if (process == nullptr || process->parentPid == 0)
            return 0;
        std::uint32_t parent = process->parentPid;
        if (isDawImageName(imageNameOf(parent, takeSnapshot)))
            return parent;
        current = parent;
    }
    return 0;
}

std::uint32_t firstDawProcess(const ProcessSnapshotSource& takeSnapshot)
{
    auto snapshot = takeSnapshot();
    if (!snapshot)
        return 0;
    for (const auto& process : *snapshot) {
        if (isDawImageName(process.imageName))
            return process.pid;
    }
    return 0;
}

// Must be checked before rankOf, which dereferences `rect` without testing it.
bool counts(const DawWindowCandidate& candidate)
{
    return candidate.visible && !candidate.child && !candidate.hasParent && candidate.rect
        && candidate.rect->width() > 0 && candidate.rect->height() > 0;
}

// Larger is better, compared in the order of the criteria.
auto rankOf(const DawWindowCandidate& candidate)
{
    // Widened before multiplying, so large sides cannot overflow 32 bits.
    std::int64_t area = static_cast<std::int64_t>(candidate.rect->width()) * candidate.rect->height();
    // Tuples compare left to right: a normal 300x200 window beats a minimised 1920x1080 one,
    // whatever their classes.
    return std::make_tuple(!candidate.minimised, candidate.className == "Tauri Window", area);
}

DawWindowCandidate describe(platform::WindowId window)
{
    DawWindowCandidate candidate;
    candidate.window = window;
    candidate.visible = platform::windowVisible(window);
    candidate.child = platform::windowIsChild(window);
    candidate.hasParent = platform::windowParent(window) != 0;
    candidate.minimised = platform::windowMinimised(window);
    candidate.rect = platform::windowRect(window);
    candidate.className = platform::windowClassName(window, kClassBufferChars);
    return candidate;
}

} // namespace

bool isDawImageName(std::string_view imageName)
{
    std::string name(imageName);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // The size test leaves a name that is just ".exe" whole; "Tidewell-DAW.EXE" becomes
    // "tidewell-daw".
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return name == "tidewell-daw";
}

std::uint32_t searchDawProcess(std::uint32_t selfPid, const ProcessSnapshotSource& takeSnapshot)
{
    // Ancestors come first so that, with two workstations running, the one that launched this
    // process is preferred.
    if (std::uint32_t ancestor = dawAncestor(selfPid, takeSnapshot))
        return ancestor;
    return firstDawProcess(takeSnapshot);
}

std::uint32_t findDawProcessId()
{
    if (std::uint32_t known = foundDawPid.load())
        return known;
    std::uint32_t pid = searchDawProcess(platform::currentProcessId(), platform::processSnapshot);
    foundDawPid.store(pid);
    return pid;
}

platform::WindowId pickDawMainWindow(const std::vector<DawWindowCandidate>& candidates)
{
    const DawWindowCandidate* best = nullptr;
    for (const auto& candidate : candidates) {
        if (!counts(candidate))
            continue;
        if (best == nullptr || rankOf(candidate) > rankOf(*best))
            best = &candidate;
    }
    return best != nullptr ? best->window : 0;
}

platform::WindowId findDawMainWindow()
{
    std::uint32_t pid = findDawProcessId();
    if (pid == 0)
        return 0;
    std::vector<DawWindowCandidate> candidates;
    for (platform::WindowId window : platform::topLevelWindows()) {
        if (platform::windowProcessId(window) == pid)
            candidates.push_back(describe(window));
    }
    return pickDawMainWindow(candidates);
}
