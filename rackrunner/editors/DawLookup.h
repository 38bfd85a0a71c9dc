#pragma once

#include "platform/NativeWindow.h"
#include "platform/ProcessList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding the workstation's user interface: its process by image name and
// its main window among that process's top-level windows.

/// Accepts "tidewell-daw" in any ASCII letter case, with or without ".exe".
bool isDawImageName(std::string_view imageName);

using ProcessSnapshotSource = std::function<std::optional<std::vector<platform::ProcessEntry>>()>;

/// The workstation's process seen from `selfPid`: its parent, grandparent or
/// great-grandparent if one of them is the workstation, otherwise the first
/// workstation process of a snapshot; 0 when there is none. Every step takes
/// a fresh snapshot from `takeSnapshot`.
std::uint32_t searchDawProcess(std::uint32_t selfPid, const ProcessSnapshotSource& takeSnapshot);

/// searchDawProcess for this process; an id once found is kept for the
/// whole process and returned at once. GUI thread.
std::uint32_t findDawProcessId();

/// One top-level window of the workstation's process, as the choice of the
/// main window sees it.
struct DawWindowCandidate {
    platform::WindowId window = 0;
    bool visible = false;
    bool child = false;
    bool hasParent = false;
    bool minimised = false;
    std::optional<platform::WindowRect> rect;
    std::string className;
};

/// The main window among `candidates` (in enumeration order): only visible,
/// parentless, non-child windows with a readable non-empty rectangle count;
/// not minimised beats minimised, then class "Tauri Window" beats any other,
/// then the larger area; among equals the first wins. 0 when none counts.
platform::WindowId pickDawMainWindow(const std::vector<DawWindowCandidate>& candidates);

/// The workstation's main window, or 0. GUI thread.
platform::WindowId findDawMainWindow();
