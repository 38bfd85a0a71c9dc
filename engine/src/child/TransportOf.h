#pragma once

#include "tidewell/Transport.h"

#include "common/TransportRecord.h"

namespace tidewell {

/// The exchange blocks' record of an engine's transport.
TransportRecord recordOf(const Transport& transport) noexcept;
/// The engine's form of a record.
Transport transportOf(const TransportRecord& record) noexcept;

} // namespace tidewell
