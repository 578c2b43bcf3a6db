#include "family/ProcessorFeatures.h"

namespace family
{
bool detectAvx2() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init(); // may run before the run-time library's own constructor
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

bool detectAvx512() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
           && __builtin_cpu_supports ("avx512vl");
#else
    return false;
#endif
}

namespace
{
/** Set while the library loads, before any kernel runs. */
const bool hasAvx2 = detectAvx2();
} // namespace

bool processorHasAvx2() noexcept
{
    return hasAvx2;
}
} // namespace family
