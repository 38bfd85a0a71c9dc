#pragma once

#include "tidewell/tw_transport.h"

#include <cstdint>

namespace tidewell {

/// The engine's transport at a block's first frame, the record the C
/// interface takes too. A block without one from the engine gets the one
/// before it, moved on by the frames between them at its tempo.
using Transport = ::tw_transport;

/// A transport at the start of the song: `tempo` quarter notes per minute in
/// `numerator`/`denominator`, at position 0, playing.
constexpr Transport transportAt(double tempo, int numerator = 4, int denominator = 4) noexcept
{
    Transport transport {};
    transport.tempo = tempo;
    transport.time_signature_numerator = numerator;
    transport.time_signature_denominator = denominator;
    transport.flags = TW_TRANSPORT_PLAYING;
    return transport;
}

} // namespace tidewell
