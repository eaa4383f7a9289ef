#include "dsp/pitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace lirra {
namespace {

constexpr float kClarity = 0.55f;
constexpr float kPeakFraction = 0.9f;
constexpr float kRefineGuard = 1e-6f;
constexpr float kRate = 16000.0f;

// The lag search runs eight lags side by side, one per vector lane. Each lane still adds its own
// products in k order, so every sum is bitwise the one a plain loop over k gives; only the lags
// are interleaved. Four blocks of eight lags share each broadcast d[k] and hide the add latency.
constexpr int kLanes = 8;
constexpr int kBlocks = 4;
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

struct Scratch {
  std::vector<float> d;       // centred samples, padded with kLanes zeros
  std::vector<float> dsq;     // d[i] * d[i], padded likewise
  std::vector<float> prefix;  // prefix[m] = dsq[0] + ... + dsq[m - 1], added in order
  std::vector<float> s;       // per lag: sum of d[k] * d[k + L]
  std::vector<float> e1;      // per lag: sum of d[k + L]^2
  std::vector<float> r;       // r[0 .. maxLag + 1]
};

// Kept per thread: the analysis runs under the LiveState lock and should not allocate per frame.
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Unaligned load; by reference, since returning a vector type changes the ABI per target.
inline void load(Lanes& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

// s[L] and e1[L] for L in [first, last], n - last >= 1. d and dsq hold n values plus kLanes zeros,
// which only lanes past `last` ever read.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void lag_sums(const float* d, const float* dsq, std::size_t n, int first, int last, float* s_out,
              float* e1_out) {
  for (int group = first; group <= last; group += kLanes * kBlocks) {
    const int blocks = std::min(kBlocks, (last - group) / kLanes + 1);
    Lanes s[kBlocks] = {};
    Lanes e1[kBlocks] = {};
    // The k range block b needs in every lane: up to n minus its highest lag.
    std::size_t common[kBlocks];
    for (int b = 0; b < blocks; ++b)
      common[b] = n - static_cast<std::size_t>(std::min(group + b * kLanes + kLanes - 1, last));

    std::size_t k = 0;
    if (blocks == kBlocks) {
      const float* dl = d + group;
      const float* ql = dsq + group;
      for (; k < common[kBlocks - 1]; ++k) {
        const float x = d[k];
        const Lanes dk = {x, x, x, x, x, x, x, x};
        for (int b = 0; b < kBlocks; ++b) {
          Lanes v, q;
          load(v, dl + k + b * kLanes);
          load(q, ql + k + b * kLanes);
          s[b] += dk * v;
          e1[b] += q;
        }
      }
    }
    for (int b = 0; b < blocks; ++b) {
      const std::size_t lag0 = static_cast<std::size_t>(group + b * kLanes);
      for (std::size_t kb = k; kb < common[b]; ++kb) {
        const float x = d[kb];
        const Lanes dk = {x, x, x, x, x, x, x, x};
        Lanes v, q;
        load(v, d + kb + lag0);
        load(q, dsq + kb + lag0);
        s[b] += dk * v;
        e1[b] += q;
      }
      float sl[kLanes], el[kLanes];
      std::memcpy(sl, &s[b], sizeof sl);
      std::memcpy(el, &e1[b], sizeof el);
      // Lower lags of the block need a few more terms, still in k order.
      for (int j = 0; j < kLanes && static_cast<int>(lag0) + j <= last; ++j) {
        const std::size_t lag = lag0 + static_cast<std::size_t>(j);
        float sj = sl[j], ej = el[j];
        for (std::size_t kt = common[b]; kt < n - lag; ++kt) {
          sj += d[kt] * d[kt + lag];
          ej += dsq[kt + lag];
        }
        s_out[lag] = sj;
        e1_out[lag] = ej;
      }
    }
  }
}

}  // namespace

std::optional<float> detect_pitch(std::span<const float> samples) {
  const std::size_t n = samples.size();
  if (n < kMinPitchSamples) return std::nullopt;
  const int max_lag = static_cast<int>(std::min<std::size_t>(n / 2, kMaxPitchLag));

  Scratch& w = scratch();
  float sum = 0.0f;
  for (float x : samples) sum += x;
  const float mean = sum / static_cast<float>(n);
  w.d.assign(n + kLanes, 0.0f);
  w.dsq.assign(n + kLanes, 0.0f);
  w.prefix.resize(n + 1);
  w.prefix[0] = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    w.d[i] = samples[i] - mean;
    w.dsq[i] = w.d[i] * w.d[i];
    w.prefix[i + 1] = w.prefix[i] + w.dsq[i];
  }

  w.s.resize(static_cast<std::size_t>(max_lag) + 1);
  w.e1.resize(static_cast<std::size_t>(max_lag) + 1);
  lag_sums(w.d.data(), w.dsq.data(), n, kMinPitchLag, max_lag, w.s.data(), w.e1.data());

  // r[maxLag + 1] stays 0: the top lag's right neighbour.
  w.r.assign(static_cast<std::size_t>(max_lag) + 2, 0.0f);
  float best = std::numeric_limits<float>::lowest();
  for (int lag = kMinPitchLag; lag <= max_lag; ++lag) {
    const std::size_t l = static_cast<std::size_t>(lag);
    const float e0 = w.prefix[n - l];  // the first n - L values, summed from k = 0 in order
    const float e1 = w.e1[l];
    const float r = (e0 > 0.0f && e1 > 0.0f) ? w.s[l] / std::sqrt(e0 * e1) : 0.0f;
    w.r[l] = r;
    if (r > best) best = r;  // NaN never wins
  }
  if (best < kClarity) return std::nullopt;

  const float threshold = kPeakFraction * best;
  for (std::size_t l = kMinPitchLag + 1; l <= static_cast<std::size_t>(max_lag); ++l) {
    const float left = w.r[l - 1], mid = w.r[l], right = w.r[l + 1];
    if (mid >= threshold && mid >= left && mid >= right) {
      const float den = left - 2.0f * mid + right;
      const float delta = std::fabs(den) > kRefineGuard ? (left - right) * 0.5f / den : 0.0f;
      return kRate / (static_cast<float>(l) + delta);
    }
  }
  return std::nullopt;
}

}  // namespace lirra
