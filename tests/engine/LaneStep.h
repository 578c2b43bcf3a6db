#pragma once

#include "engine/CurveLanes.h"
#include "engine/Curves.h"

#include <cmath>

namespace engine_test
{
/** One anti-aliasing step as the block form does it, but with both lane
    antiderivatives evaluated on every call: nothing carried from one call to the
    next. The plain form the block forms are held against. */
inline float laneStep (int shape, double x, double& prev)
{
    const double d = x - prev;
    float y;
    if (std::abs (d) > ardo::curves::adaaThreshold)
        y = static_cast<float> ((ardo::curves::laneIntegral (shape, x) - ardo::curves::laneIntegral (shape, prev)) / d);
    else
        y = ardo::shapeCurve (shape, static_cast<float> ((prev + x) * 0.5));
    prev = x;
    return y;
}
} // namespace engine_test
