#pragma once

namespace platform {

/// Initialises COM on the calling thread as a single-threaded apartment; the
/// result is ignored. A no-op where there is no COM.
void initComApartment() noexcept;

/// Releases COM on the calling thread.
void releaseComApartment() noexcept;

} // namespace platform
