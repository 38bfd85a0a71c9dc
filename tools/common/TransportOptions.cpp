/*
 * Reads the tempo and time signature options strictly and turns them into a transport position.
 * take() parses into a local value and stores it only when it is valid, so a refused one leaves
 * the earlier setting alone. at() then combines the settings, or their defaults, with a frame
 * count.
 */
#include "tools/common/TransportOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kMaxTempo = 10000.0;
constexpr int kMaxSignature = 64;

bool toTempo(std::string_view text, double& tempo)
{
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    tempo = std::strtod(copy.c_str(), &end);
    // The end check refuses trailing text such as "120x"; isfinite() refuses "inf" and "nan",
    // which strtod accepts.
    return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(tempo) && tempo > 0.0
        && tempo <= kMaxTempo;
}

bool toInteger(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [rest, code] = std::from_chars(text.data(), end, value);
    return !text.empty() && code == std::errc() && rest == end;
}

bool toSignature(std::string_view text, TransportOptions::TimeSignature& signature)
{
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    int numerator = 0;
    int denominator = 0;
    if (!toInteger(text.substr(0, slash), numerator) || !toInteger(text.substr(slash + 1), denominator))
        return false;
    // A power of two has one bit set, so clearing the lowest leaves 0: 8 & 7 is 0, but 6 & 5 is 4.
    const bool powerOfTwo = denominator > 0 && (denominator & (denominator - 1)) == 0;
    if (numerator < 1 || numerator > kMaxSignature || !powerOfTwo || denominator > kMaxSignature)
        return false;
    signature = { numerator, denominator };
    return true;
}

} // namespace

bool TransportOptions::take(std::string_view option, std::string_view text, std::string& problem)
{
    if (option == "--tempo") {
        double value = 0.0;
        if (toTempo(text, value))
            tempo = value;
        else
            problem = "--tempo takes a tempo in BPM (quarter notes per minute), above 0 and at most 10000, not "
                + std::string(text);
    } else if (option == "--time-signature") {
        TimeSignature value;
        if (toSignature(text, value))
            timeSignature = value;
        else
            problem = "--time-signature takes N/D, N from 1 to 64 and D one of 1, 2, 4, 8, 16, 32 and 64, not "
                + std::string(text);
    } else {
        return false;
    }
    // True means the option was recognised, even when its value was refused; `problem` tells the
    // two apart.
    return true;
}

tidewell::Transport TransportOptions::at(std::int64_t frame, double sampleRate) const noexcept
{
    const double bpm = tempoOrDefault();
    const TimeSignature signature = signatureOrDefault();
    tidewell::Transport transport = tidewell::transportAt(bpm, signature.numerator, signature.denominator);
    transport.position_samples = frame;
    // One second at 120 BPM, frame 48000 at 48 kHz, is 1 * 120 / 60 = 2 quarters.
    transport.position_quarters = static_cast<double>(frame) / sampleRate * bpm / 60.0;
    // Bar length in quarters: 6/8 gives 6 * 4 / 8 = 3. floor() rounds down before zero too, so
    // position 7 lies in the bar from 6, and -1 in the one from -3.
    const double bar = signature.numerator * 4.0 / signature.denominator;
    transport.bar_start_quarters = std::floor(transport.position_quarters / bar) * bar;
    return transport;
}

std::string TransportOptions::describe(TimeSignature signature)
{
    return std::to_string(signature.numerator) + "/" + std::to_string(signature.denominator);
}
