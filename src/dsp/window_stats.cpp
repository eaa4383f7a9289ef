#include "dsp/window_stats.h"

#include <algorithm>
#include <cmath>

#include "runtime/panic.h"

namespace lirra {
namespace {

template <class Point>
std::vector<float> semitones_of(std::span<const Point> points, double t0, double t1) {
  std::vector<float> out;
  for (const Point& p : points) {
    if (!(t0 <= p.t && p.t <= t1) || !p.pitch) continue;
    out.push_back(semitones_of_pitch(*p.pitch));
  }
  return out;
}

void insertion_sort(std::vector<float>& v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    const float x = v[i];
    std::size_t j = i;
    for (; j > 0 && x < v[j - 1]; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

}  // namespace

float semitones_of_pitch(float hz) {
  const float ratio = hz / 100.0f;
  const float octaves = std::log2(ratio);
  return 12.0f * octaves;
}

std::optional<std::uint32_t> words_per_minute(std::span<const Word> words, double t0, double t1) {
  // One pass: the span is summed in list order as each taken word meets its successor.
  std::uint64_t count = 0;
  double span = 0.0;
  const Word* last = nullptr;
  for (const Word& w : words) {
    if (w.filler || !(t0 <= w.start && w.start <= t1)) continue;
    if (last) span += std::min(w.start - last->start, 1.0);
    last = &w;
    ++count;
  }
  if (count < 5) return std::nullopt;
  span += std::fmax(last->end - last->start, 0.1);  // a NaN duration counts 0.1 s too
  // A NaN span (infinite times) measures no pace; it must never reach the integer cast.
  if (!(span >= 3.0)) return std::nullopt;
  const double per_minute = static_cast<double>(count) / span * 60.0;
  const double rounded = std::round(per_minute);
  return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, 4294967295.0));
}

std::vector<float> pitch_semitones(std::span<const TimelinePoint> points, double t0, double t1) {
  return semitones_of(points, t0, t1);
}

std::vector<float> pitch_semitones(std::span<const FramePoint> points, double t0, double t1) {
  return semitones_of(points, t0, t1);
}

std::optional<float> robust_spread(std::span<const float> values) {
  if (values.size() < 3) return std::nullopt;
  const float m = median(values);
  std::vector<float> deviations;
  deviations.reserve(values.size());
  for (float x : values) deviations.push_back(std::fabs(x - m));
  return median(deviations) * 1.4826f;
}

float median(std::span<const float> values) {
  if (values.empty()) panic("median of an empty list");
  if (values.size() == 1) return values[0];
  std::vector<float> v(values.begin(), values.end());
  const std::size_t n = v.size();
  const std::size_t mid = n / 2;
  if (n <= 20) {
    insertion_sort(v);
    return n % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) * 0.5f;
  }
  // The values a full sort would put at mid (and mid - 1), without sorting the rest: the reports
  // take medians of whole sessions' pitch.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  if (n % 2 == 1) return v[mid];
  const float below = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return (below + v[mid]) * 0.5f;
}

}  // namespace lirra
