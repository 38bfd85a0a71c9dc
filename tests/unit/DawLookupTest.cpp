// Finding the workstation: its image name, its process seen from rackrunner,
// and the choice of its main window.

#include "rackrunner/editors/DawLookup.h"

#include <gtest/gtest.h>

namespace {

// The comparison ignores case and allows one ".exe" at the end, so a doubled extension, a trailing
// space or a longer name is refused.
TEST(DawImageName, AcceptsTheWorkstationInAnyCaseWithOrWithoutExe)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        { "tidewell-daw", true },
        { "tidewell-daw.exe", true },
        { "TideWell-DAW.EXE", true },
        { "tidewell-daw.exe.exe", false },
        { "tidewell-daw2", false },
        { "tidewell", false },
        { ".exe", false },
        { "", false },
        { "tidewell-daw ", false },
        { "rackrunner.exe", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDawImageName(c.name), c.accepted) << c.name;
}

// A fixed process table; every snapshot taken from it is counted.
struct ProcessTable {
    // Each entry is written as process id, parent id and image name. The order matters, since the
    // search falls back to the first match in it.
    std::vector<platform::ProcessEntry> processes;
    bool failing = false;
    int snapshots = 0;

    ProcessSnapshotSource source()
    {
        // The function holds a pointer to this table, so the table must outlive it; copies of the
        // function still count into the same table.
        return [this]() -> std::optional<std::vector<platform::ProcessEntry>> {
            // Counted before the failure check, so a failed attempt shows up as well.
            ++snapshots;
            if (failing)
                return std::nullopt;
            return processes;
        };
    }
};

TEST(DawProcess, AnAncestorUpToThreeLevelsUpWinsOverTheFirstInTheSnapshot)
{
    struct Case {
        const char* what;
        std::vector<platform::ProcessEntry> processes;
        std::uint32_t expected;
    };
    // In "great-grandparent" the walk goes from 40 to 30, 20 and 10, and 10 matches at the third
    // level although 5 stands first. One more process in between puts 10 at the fourth level, so
    // the search falls back to 5. Zero means that nothing was found.
    const Case cases[] = {
        { "parent",
            { { 5, 1, "tidewell-daw.exe" }, { 20, 1, "explorer.exe" }, { 30, 20, "tidewell-daw.exe" },
                { 40, 30, "rackrunner.exe" } },
            30 },
        { "great-grandparent",
            { { 5, 1, "tidewell-daw" }, { 10, 1, "tidewell-daw" }, { 20, 10, "sh" }, { 30, 20, "engine" },
                { 40, 30, "rackrunner" } },
            10 },
        { "four levels up is too far: first in the snapshot",
            { { 5, 1, "tidewell-daw" }, { 10, 1, "tidewell-daw" }, { 15, 10, "a" }, { 20, 15, "b" }, { 30, 20, "c" },
                { 40, 30, "rackrunner" } },
            5 },
        { "no ancestor: first in the snapshot",
            { { 3, 0, "init" }, { 7, 3, "TIDEWELL-DAW.EXE" }, { 9, 3, "tidewell-daw" }, { 40, 3, "rackrunner" } }, 7 },
        { "no parent known", { { 8, 0, "tidewell-daw" }, { 40, 0, "rackrunner" } }, 8 },
        { "none at all", { { 3, 0, "init" }, { 40, 3, "rackrunner" } }, 0 },
        { "self not listed", { { 3, 0, "tidewell-daw" } }, 3 },
    };
    for (const auto& c : cases) {
        ProcessTable table { c.processes };
        // 40 is the process the search starts from, and one case leaves it out of the table to
        // show that the fallback works without it.
        EXPECT_EQ(searchDawProcess(40, table.source()), c.expected) << c.what;
    }
}

TEST(DawProcess, NoSnapshotFindsNothing)
{
    // The table does hold a match, so a result of 0 can only come from the failing snapshot. The
    // count shows that a snapshot was tried.
    ProcessTable table { { { 5, 0, "tidewell-daw" } }, true };
    EXPECT_EQ(searchDawProcess(40, table.source()), 0u);
    EXPECT_GE(table.snapshots, 1);
}

// Builds a candidate that counts, visible and with a readable rectangle, so each case changes only
// what it is about.
DawWindowCandidate window(platform::WindowId id, int width, int height, const char* className = "Other")
{
    DawWindowCandidate candidate;
    candidate.window = id;
    candidate.visible = true;
    candidate.rect = platform::WindowRect { 0, 0, width, height };
    candidate.className = className;
    return candidate;
}

// The candidate is taken by value and returned changed, which lets a case adjust one property
// inside the initialiser list.
template <typename Change> DawWindowCandidate with(DawWindowCandidate candidate, Change change)
{
    change(candidate);
    return candidate;
}

TEST(DawMainWindow, RanksNotMinimisedThenTauriClassThenArea)
{
    // Each of these changes one property. All but the first rule a window out; a minimised one
    // still counts but ranks below those that are not.
    auto minimised = [](DawWindowCandidate& c) { c.minimised = true; };
    auto hidden = [](DawWindowCandidate& c) { c.visible = false; };
    auto child = [](DawWindowCandidate& c) { c.child = true; };
    auto owned = [](DawWindowCandidate& c) { c.hasParent = true; };
    auto unreadable = [](DawWindowCandidate& c) { c.rect.reset(); };
    struct Case {
        const char* what;
        std::vector<DawWindowCandidate> candidates;
        platform::WindowId expected;
    };
    // The ranks are compared in order, and a later one decides only between equals. 800 by 600 and
    // 600 by 800 have the same area, 480000, so the first listed wins. In the long case the first
    // five windows drop out, the fifth for its zero width, and the small minimised window 6 is
    // chosen as the only one left.
    const Case cases[] = {
        { "Tauri class beats a larger window", { window(1, 1600, 900), window(2, 800, 600, "Tauri Window") }, 2 },
        { "not minimised beats Tauri class",
            { with(window(1, 800, 600, "Tauri Window"), minimised), window(2, 1600, 900) }, 2 },
        { "larger area among equals", { window(1, 400, 300), window(2, 800, 600), window(3, 640, 480) }, 2 },
        { "first among equals", { window(1, 800, 600), window(2, 600, 800) }, 1 },
        { "class compared exactly", { window(1, 900, 900, "tauri window"), window(2, 800, 600, "Tauri Window") }, 2 },
        { "hidden, child, owned, unreadable and empty windows do not count",
            { with(window(1, 900, 900, "Tauri Window"), hidden), with(window(2, 900, 900, "Tauri Window"), child),
                with(window(3, 900, 900, "Tauri Window"), owned), with(window(4, 900, 900, "Tauri Window"), unreadable),
                window(5, 0, 600, "Tauri Window"), with(window(6, 10, 10), minimised) },
            6 },
        { "nothing", {}, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pickDawMainWindow(c.candidates), c.expected) << c.what;
}

} // namespace
