// The inner loop of the pitch search: the normalised autocorrelation r[L] of a frame for a range
// of lags, computed lane-parallel across lags. Each lane adds its own terms in k order from +0,
// so every sum, and so every r, is bitwise the one a plain loop over k gives.
#pragma once

#include <span>
#include <vector>

namespace lirra::detail {

// Buffers kept between frames so that the search does not allocate.
struct LagWork {
  std::vector<float> d, dsq, prefix, s, e1;
};

// For every lag L in [first, last] (1 <= first <= last < n = x.size()), with d = x - mean:
//   s = sum of d[k] d[k + L], e0 = sum of d[k]^2, e1 = sum of d[k + L]^2 over k = 0 .. n - L - 1,
//   r[L] = s / sqrt(e0 e1) when e0 > 0 and e1 > 0, else 0.
// x must be finite. Runs the fastest kernel this processor has.
void lag_correlations(std::span<const float> x, float mean, int first, int last, LagWork& w,
                      float* r);

// The builds of the search for different vector widths; all give the same bits.
enum class LagKernel { Baseline, Avx2, Avx512 };
std::vector<LagKernel> available_lag_kernels();  // slowest first
void lag_correlations(LagKernel kernel, std::span<const float> x, float mean, int first, int last,
                      LagWork& w, float* r);

}  // namespace lirra::detail
