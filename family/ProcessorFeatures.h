#pragma once

namespace family
{
/** Whether the processor running this code has AVX2, for the measurement kernels
    that have a four- or eight-lane form beside their baseline SSE2 form. Found once,
    while the library loads, so that no audio thread ever asks the processor. */
bool processorHasAvx2() noexcept;
} // namespace family
