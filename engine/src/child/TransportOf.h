#pragma once

#include "tidewell/Transport.h"

#include "common/TransportRecord.h"

namespace tidewell {

/// The exchange blocks' record of an engine's transport.
TransportRecord recordOf(const Transport& transport) noexcept;

} // namespace tidewell
