#include "insights/fastest_stretch.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "dsp/window_stats.h"

namespace lirra::insights {
namespace {

constexpr double kWindow = 30.0;
constexpr double kStep = 5.0;

// Words ordered by start, so that each window's words are one run found by binary search: the
// windows together then touch every word about six times instead of scanning the whole transcript
// each. A transcript already in start order (the normal case) is used as it is.
class ByStart {
 public:
  explicit ByStart(std::span<const Word> words) : words_(words) {
    const auto earlier = [](const Word& a, const Word& b) { return a.start < b.start; };
    if (std::is_sorted(words.begin(), words.end(), earlier)) return;
    order_.resize(words.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return words[a].start < words[b].start; });
  }

  std::size_t size() const { return words_.size(); }
  double start(std::size_t i) const { return words_[index(i)].start; }

  // Position of the first word whose start is not below t (after_t: above t).
  std::size_t first_from(double t, bool after_t) const {
    std::size_t lo = 0;
    std::size_t hi = size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const bool before = after_t ? !(start(mid) > t) : start(mid) < t;
      if (before)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // The words of positions [lo, hi) in transcript order.
  std::span<const Word> run(std::size_t lo, std::size_t hi) {
    if (order_.empty()) return words_.subspan(lo, hi - lo);
    std::vector<std::size_t> picked(order_.begin() + static_cast<std::ptrdiff_t>(lo),
                                    order_.begin() + static_cast<std::ptrdiff_t>(hi));
    std::sort(picked.begin(), picked.end());
    scratch_.clear();
    for (std::size_t i : picked) scratch_.push_back(words_[i]);
    return scratch_;
  }

 private:
  std::size_t index(std::size_t i) const { return order_.empty() ? i : order_[i]; }

  std::span<const Word> words_;
  std::vector<std::size_t> order_;  // empty when the words are already in start order
  std::vector<Word> scratch_;
};

}  // namespace

std::optional<Stretch> fastest_stretch(std::span<const Word> words) {
  if (words.empty()) return std::nullopt;
  const double limit = words.back().end + kStep;
  if (!(limit >= kWindow)) return std::nullopt;

  ByStart sorted(words);
  std::optional<Stretch> best;
  double k = 0;  // window number: W = 5k
  while (true) {
    const double w = kStep * k;
    if (!(w + kWindow <= limit)) break;
    const std::size_t lo = sorted.first_from(w, false);
    const std::size_t hi = sorted.first_from(w + kWindow, true);
    if (hi - lo >= 5) {
      const auto wpm = words_per_minute(sorted.run(lo, hi), w, w + kWindow);
      if (wpm && (!best || *wpm > best->wpm)) best = Stretch{*wpm, w};
    }
    // Windows holding no word have no pace: jump to a little before the first window that can
    // hold the next word (one window of slack against rounding in the division).
    const std::size_t next = sorted.first_from(w + kStep, false);
    if (next == sorted.size()) break;
    const double skip_to = std::floor((sorted.start(next) - kWindow) / kStep) - 1;
    const double next_k = std::max(k + 1, skip_to);
    if (!(next_k > k)) break;  // beyond exact whole numbers: no later window is reachable
    k = next_k;
  }
  return best;
}

}  // namespace lirra::insights
