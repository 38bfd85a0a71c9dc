#ifndef TIDEWELL_TW_TRANSPORT_H
#define TIDEWELL_TW_TRANSPORT_H

#include <stdint.h>

/* Bits of tw_transport.flags. */
#define TW_TRANSPORT_PLAYING 1u
#define TW_TRANSPORT_RECORDING 2u
#define TW_TRANSPORT_CYCLE 4u /* the cycle (loop) is on; its start and end are given */

/* The engine's transport at the first frame of one block: tempo, time
 * signature, song position, the state of play and the cycle. The C and the
 * C++ interface (tidewell::Transport) take the same record. Positions in
 * quarter notes may be negative (a count-in); the system time is the
 * engine's clock in nanoseconds when the block starts, 0 when it has none. */
typedef struct tw_transport {
    double tempo; /* quarter notes per minute, above 0 */
    double position_quarters;
    double bar_start_quarters; /* the start of the bar that holds the position */
    double cycle_start_quarters;
    double cycle_end_quarters;
    int64_t position_samples;
    int64_t system_time_ns;
    int32_t time_signature_numerator; /* 1 to 64 */
    int32_t time_signature_denominator; /* 1, 2, 4, ... 64 */
    uint32_t flags; /* TW_TRANSPORT_* */
    uint32_t reserved; /* 0 */
} tw_transport;

#endif
