// Loudness of the captured sound as EBU R 128 measures it, through
// libebur128 (the meter ffmpeg's and many players' loudness tools use), and
// the balance of left against right. Interleaved 16-bit stereo at 44.1 kHz.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace loudness {

// Gated (integrated) loudness in LUFS of the parts taken as one programme;
// none when no 400 ms block is above the absolute gate of -70 LUFS.
std::optional<double> integrated_as_one(const std::vector<const std::vector<int16_t>*>& parts);
std::optional<double> integrated(const std::vector<int16_t>& s);
// LUFS of each 400 ms window, one every 100 ms (digital silence reads
// -infinity).
std::vector<double> momentary(const std::vector<int16_t>& s);
// The largest short-term loudness (3 s windows, one every 100 ms), LUFS.
double max_short_term(const std::vector<int16_t>& s);
// dBTP: the largest true peak of either channel.
double true_peak_dbtp(const std::vector<int16_t>& s);

// The RMS of left and right in dB relative to full scale (a full-scale sine
// reads -3.01); the difference is the balance.
std::pair<double, double> channel_rms_db(const std::vector<int16_t>& s);

}  // namespace loudness
