#pragma once

#include <cstdint>
#include <optional>

/// Foresees when a peer that sends at a steady pace (an engine driven by its
/// audio device) sends next, from the times its sends were found. A waiter
/// that sleeps until just before that moment and spins through it is awake
/// when the send comes, instead of paying a wake-up after it.
class ArrivalForecast {
public:
    /// A send was found at `nowNs`.
    void arrived(std::int64_t nowNs) noexcept;

    /// A sleep meant to end at `plannedNs` ran out at `nowNs`: the window
    /// opens that much earlier from then on, since a timed sleep is late by
    /// about as much each time.
    void wokeUp(std::int64_t plannedNs, std::int64_t nowNs) noexcept;

    /// The span in which to spin for the next send: wake at `from`, stop
    /// spinning at `until`.
    struct Window {
        std::int64_t from;
        std::int64_t until;
    };
    /// Nothing while the sends keep no steady pace, or come so often that a
    /// short spin catches them anyway.
    std::optional<Window> next() const noexcept;

private:
    void inStep(std::int64_t error) noexcept;
    void outOfStep(std::int64_t intervalNs, std::int64_t nowNs) noexcept;
    void findPace(std::int64_t intervalNs, std::int64_t nowNs) noexcept;

    std::int64_t lastNs = 0; ///< when the last send was found
    std::int64_t lastIntervalNs = 0; ///< while looking for a pace: the interval before
    std::int64_t periodNs = 0; ///< the pace; 0 while there is none
    std::int64_t nextNs = 0; ///< when the next send is due
    std::int64_t jitterNs = 0; ///< how far the recent sends strayed from their due times
    std::int64_t wakeLateNs = 0; ///< how late the recent timed sleeps ran out, on average
    int steadySends = 0;
    int straySends = 0;
};
