#pragma once

namespace platform {

/// Whether the GUI toolkit's windows must be put on its software renderer to
/// show anything: on Windows when Direct2D, which the toolkit paints with,
/// has no hardware Direct3D 11 device with BGRA surfaces (no usable GPU,
/// Wine's null driver), where it paints nothing; never where the toolkit
/// paints in software anyway. The system is asked once per process, and a
/// missing device is logged then.
bool guiNeedsSoftwareRenderer();

} // namespace platform
