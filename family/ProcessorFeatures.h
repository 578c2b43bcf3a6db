#pragma once

namespace family
{
/** Whether the processor running this code has AVX2, asked of the processor itself.
    For the constants that kernels with wider forms beside their baseline SSE2 form
    set while the library loads; each module keeps its own answer, so no order in
    which they load matters. */
bool detectAvx2() noexcept;

/** Whether it has AVX-512 with the F, DQ and VL parts, asked as detectAvx2() asks. */
bool detectAvx512() noexcept;

/** detectAvx2(), found once while the library loads, so that no audio thread ever
    asks the processor. */
bool processorHasAvx2() noexcept;
} // namespace family
