#pragma once

namespace ardo::curves
{
/** The antiderivatives of Curves.h evaluated several samples at a time, in SIMD
    lanes, for the engine's curve step.

    Each value is the same formula in double precision as curves::integral<S>;
    only the two library calls of ln cosh (exp and log1p) are replaced by
    branch-free lane versions of the classic fdlibm algorithms, accurate to
    within one double ulp (the library's own are too, but are not the same to the
    last bit). Every other operation is the IEEE operation the scalar form does,
    in the same order, so the results do not depend on the lane width: the
    four-lane AVX2 form (chosen at run time where the processor has it) and the
    two-lane SSE2 form of the baseline build give the same doubles.

    Nothing here allocates, locks or waits. */

/** Which instruction set the lane functions use. */
enum class LaneSet
{
    sse2, ///< two lanes, the baseline x86-64 build
    avx2,  ///< four lanes, when the processor has AVX2
    avx512 ///< eight lanes, when the processor has AVX-512 (F, DQ, VL)
};

/** The widest lane set this processor runs; decided once when the library is
    loaded (no lock, nothing on first use). */
LaneSet bestLaneSet() noexcept;

/** out[j] = the antiderivative of the shape (0 Soft, 1 Warm, 2 Hard; other
    values Soft) at x[j], for j < n. */
void laneIntegrals (int shape, const float* x, double* out, int n, LaneSet lanes) noexcept;
void laneIntegrals (int shape, const double* x, double* out, int n, LaneSet lanes) noexcept;

/** The lane antiderivative at one value: what laneIntegrals gives for it. */
double laneIntegral (int shape, double x) noexcept;

/** The lane forms of the two library functions, at one value each: exp for
    arguments in -745..0, log1p for arguments in 0..1 (what ln cosh needs). */
double laneExp (double x) noexcept;
double laneLog1p (double x) noexcept;

/** The anti-aliasing step over n samples, as curves::adaa<S> gives it sample by
    sample but with the lane antiderivatives: y[j] = (F(x[j]) - F(x[j-1])) / d
    in double precision where the step d = x[j] - x[j-1] is larger than
    adaaThreshold, the plain curve at the midpoint otherwise (x[-1] is prev).
    Each antiderivative is evaluated once; the one at the last input is kept in
    `cache` for the next block (cacheShape: the shape it belongs to, -1 for
    none), so a stream split into blocks gives the same samples as one block.
    integrals: scratch for n doubles. y may be the memory of x. */
void adaaLanes (int shape, const float* x, float* y, double* integrals, int n, double& prev, double& cache,
                int& cacheShape, LaneSet lanes) noexcept;
} // namespace ardo::curves
