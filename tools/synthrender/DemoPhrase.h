#pragma once

#include <string>

/// The short phrase bundled for demos and tests: a rising C major figure
/// with a repeated note, a held chord and a pitch bend, at 120 beats per minute.
struct DemoPhrase {
    /// Writes it whole as a type-1 standard MIDI file; false with the reason
    /// in `error` when it cannot be written.
    static bool write(const std::string& path, std::string& error);
};
