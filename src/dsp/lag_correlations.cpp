#include "dsp/lag_correlations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The vector helpers below are always inlined into their target-specific callers, so the note
// that a vector return changes the calling convention between targets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lirra::detail {
namespace {

// W lags side by side, one per lane, in up to four blocks of W lags. Block b (lags lag0 + W b + j)
// takes its term k at step m = k + lag0 + W b, so at every step all blocks multiply the same
// vector d[m .. m + W - 1], each by its own broadcast d[k]: one vector load serves every block,
// and eight independent add chains stay in flight. A lane whose terms have run out reads the zero
// padding past d[n - 1]; adding d[k] * 0 or 0 leaves a sum that started at +0 unchanged, bit for
// bit. The same code is built for 16 lanes (AVX-512), 8 lanes (AVX2) and 4 lanes on the baseline
// ISA; the width changes how many lags run at once, never the order of any sum.
constexpr int kBlocks = 4;
// Zeros after d and dsq: at most W - 1 are read, past the last term of a lane.
constexpr std::size_t kPadding = 16;

template <int W>
struct Vec {
  typedef float F __attribute__((vector_size(W * sizeof(float))));
};

template <int W>
[[gnu::always_inline]] inline typename Vec<W>::F splat(float x) {
  typename Vec<W>::F v{};  // set whole first: GCC takes the lane writes for a read (-O1)
  for (int i = 0; i < W; ++i) v[i] = x;
  return v;
}

// Unaligned load.
template <int W>
[[gnu::always_inline]] inline typename Vec<W>::F load(const float* p) {
  typename Vec<W>::F v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int W, int B>
struct Sums {
  typename Vec<W>::F s[B] = {}, e1[B] = {};
  float p = 0.0f;  // the prefix chain of dsq, carried along in the first group
};

// Step m for blocks 0 .. Active - 1, the others not having started yet.
template <int W, int B, int Active, bool WithPrefix>
[[gnu::always_inline]] inline void step(Sums<W, B>& a, const float* d, const float* dsq,
                                        std::size_t m, std::size_t lag0, float* prefix) {
  auto v = load<W>(d + m);
  auto q = load<W>(dsq + m);
#if defined(__x86_64__)
  // Keeps the shared vectors in registers: otherwise each block's operation reloads them, and
  // unaligned vector loads mostly split across cache lines.
  asm("" : "+v"(v), "+v"(q));
#endif
#pragma GCC unroll 4
  for (int b = 0; b < Active; ++b) {
    a.s[b] += splat<W>(d[m - lag0 - static_cast<std::size_t>(W * b)]) * v;
    a.e1[b] += q;
  }
  if constexpr (WithPrefix) {
    a.p += dsq[m - lag0];
    prefix[m - lag0 + 1] = a.p;
  }
}

template <int W, int B, bool WithPrefix>
[[gnu::always_inline]] inline void group_sums(const float* d, const float* dsq, std::size_t n,
                                              std::size_t lag0, int last, float* s_out,
                                              float* e1_out, float* prefix) {
  Sums<W, B> a;
  std::size_t m = lag0;
  // Blocks start one after another, W steps apart; all of them end at m = n - 1.
  const auto start = [&](int b) { return std::min(n, lag0 + static_cast<std::size_t>(W * b)); };
  if constexpr (B > 1)
    for (; m < start(1); ++m) step<W, B, 1, WithPrefix>(a, d, dsq, m, lag0, prefix);
  if constexpr (B > 2)
    for (; m < start(2); ++m) step<W, B, 2, WithPrefix>(a, d, dsq, m, lag0, prefix);
  if constexpr (B > 3)
    for (; m < start(3); ++m) step<W, B, 3, WithPrefix>(a, d, dsq, m, lag0, prefix);
  for (; m < n; ++m) step<W, B, B, WithPrefix>(a, d, dsq, m, lag0, prefix);

  for (int b = 0; b < B; ++b)
    for (int j = 0; j < W; ++j) {
      const std::size_t lag = lag0 + static_cast<std::size_t>(b * W + j);
      if (lag > static_cast<std::size_t>(last)) return;
      s_out[lag] = a.s[b][j];
      e1_out[lag] = a.e1[b][j];
    }
}

template <int W, bool WithPrefix>
[[gnu::always_inline]] inline void any_group_sums(int blocks, const float* d, const float* dsq,
                                                  std::size_t n, std::size_t lag0, int last,
                                                  float* s, float* e1, float* prefix) {
  switch (blocks) {
    case 4:
      return group_sums<W, 4, WithPrefix>(d, dsq, n, lag0, last, s, e1, prefix);
    case 3:
      return group_sums<W, 3, WithPrefix>(d, dsq, n, lag0, last, s, e1, prefix);
    case 2:
      return group_sums<W, 2, WithPrefix>(d, dsq, n, lag0, last, s, e1, prefix);
    default:
      return group_sums<W, 1, WithPrefix>(d, dsq, n, lag0, last, s, e1, prefix);
  }
}

// Everything below is inlined into each target's entry point, so that it is built for that ISA.
template <int W>
[[gnu::always_inline]] inline void correlations_w(std::span<const float> x, float mean, int first,
                                                  int last, LagWork& w, float* r) {
  const std::size_t n = x.size();
  w.d.resize(n + kPadding);
  w.dsq.resize(n + kPadding);
  w.prefix.resize(n + 1);
  w.s.resize(static_cast<std::size_t>(last) + 1);
  w.e1.resize(static_cast<std::size_t>(last) + 1);
  float* d = w.d.data();
  float* dsq = w.dsq.data();
#pragma omp simd
  for (std::size_t i = 0; i < n; ++i) {
    d[i] = x[i] - mean;
    dsq[i] = d[i] * d[i];
  }
  std::fill(d + n, d + n + kPadding, 0.0f);
  std::fill(dsq + n, dsq + n + kPadding, 0.0f);

  float* s = w.s.data();
  float* e1 = w.e1.data();
  float* prefix = w.prefix.data();
  prefix[0] = 0.0f;
  for (int group = first; group <= last; group += W * kBlocks) {
    const int blocks = std::min(kBlocks, (last - group) / W + 1);
    const auto lag0 = static_cast<std::size_t>(group);
    // Block 0 of the first group runs k = 0 .. n - first - 1: exactly the prefix's range.
    if (group == first)
      any_group_sums<W, true>(blocks, d, dsq, n, lag0, last, s, e1, prefix);
    else
      any_group_sums<W, false>(blocks, d, dsq, n, lag0, last, s, e1, prefix);
  }

  // e0 of lag L is the sum of the first n - L squares, from k = 0 in order: prefix[n - L].
#pragma omp simd
  for (int lag = first; lag <= last; ++lag) {
    const auto l = static_cast<std::size_t>(lag);
    const float e0 = prefix[n - l];
    r[l] = (e0 > 0.0f && e1[l] > 0.0f) ? s[l] / std::sqrt(e0 * e1[l]) : 0.0f;
  }
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void correlations_avx512(std::span<const float> x, float mean,
                                                            int first, int last, LagWork& w,
                                                            float* r) {
  correlations_w<16>(x, mean, first, last, w, r);
}

__attribute__((target("avx2"))) void correlations_avx2(std::span<const float> x, float mean,
                                                       int first, int last, LagWork& w, float* r) {
  correlations_w<8>(x, mean, first, last, w, r);
}
#endif

void correlations_baseline(std::span<const float> x, float mean, int first, int last, LagWork& w,
                           float* r) {
  correlations_w<4>(x, mean, first, last, w, r);
}

}  // namespace

std::vector<LagKernel> available_lag_kernels() {
  std::vector<LagKernel> out{LagKernel::Baseline};
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) out.push_back(LagKernel::Avx2);
  if (__builtin_cpu_supports("avx512f")) out.push_back(LagKernel::Avx512);
#endif
  return out;
}

void lag_correlations(LagKernel kernel, std::span<const float> x, float mean, int first, int last,
                      LagWork& w, float* r) {
  switch (kernel) {
#if defined(__x86_64__)
    case LagKernel::Avx512:
      return correlations_avx512(x, mean, first, last, w, r);
    case LagKernel::Avx2:
      return correlations_avx2(x, mean, first, last, w, r);
#endif
    default:
      return correlations_baseline(x, mean, first, last, w, r);
  }
}

void lag_correlations(std::span<const float> x, float mean, int first, int last, LagWork& w,
                      float* r) {
  static const LagKernel fastest = available_lag_kernels().back();
  lag_correlations(fastest, x, mean, first, last, w, r);
}

}  // namespace lirra::detail
