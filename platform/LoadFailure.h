#pragma once

namespace platform {

/// The words of a failed load, the same in every program and tool. A reason
/// starts with one of them; the last two are followed by ": " and the detail
/// (the library's name, or the system's own text). The engine-side client
/// reads them in the reasons the hosts report, without loading anything.
inline constexpr const char* kFileNotFound = "file not found";
inline constexpr const char* kLibraryMissing = "a library it needs is missing";
inline constexpr const char* kNotAPlugin = "not a plug-in";
inline constexpr const char* kCannotLoad = "cannot be loaded";

} // namespace platform
