/*
 * Turns a shape index known only at run time into the matching template instance, so each call
 * branches once and the formulas stay in the header.
 */
#include "engine/Curves.h"

namespace ardo
{
float shapeCurve (int shape, float x) noexcept
{
    switch (shape)
    {
        case curves::warm: return curves::curve<curves::warm> (x);
        case curves::hard: return curves::curve<curves::hard> (x);
        // Also takes indices outside 0..2, such as -1 or 7.
        default: return curves::curve<curves::soft> (x);
    }
}

double shapeIntegral (int shape, double x) noexcept
{
    switch (shape)
    {
        case curves::warm: return curves::integral<curves::warm> (x);
        case curves::hard: return curves::integral<curves::hard> (x);
        default: return curves::integral<curves::soft> (x);
    }
}

float shapeAdaa (int shape, double x, double& prev) noexcept
{
    switch (shape)
    {
        case curves::warm: return curves::adaa<curves::warm> (x, prev);
        // From prev 0 to x 2 this gives (0.65 + 0.8296) / 2, about 0.74.
        case curves::hard: return curves::adaa<curves::hard> (x, prev);
        default: return curves::adaa<curves::soft> (x, prev);
    }
}

// shapeAdaa moves prev without updating cache, so reset cache when switching from it to this on
// one stream.
void shapeAdaaBlock (int shape, const float* x, float* y, double* integrals, int n, double& prev,
                     curves::AdaaCache& cache) noexcept
{
    switch (shape)
    {
        case curves::warm: curves::adaaBlock<curves::warm> (x, y, integrals, n, prev, cache); break;
        case curves::hard: curves::adaaBlock<curves::hard> (x, y, integrals, n, prev, cache); break;
        default: curves::adaaBlock<curves::soft> (x, y, integrals, n, prev, cache); break;
    }
}
} // namespace ardo
