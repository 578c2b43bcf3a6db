// setStateInformation with arbitrary bytes, as a damaged or hostile project file
// would hand them over.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_support::loadAndCheck (data, size);
    return 0;
}
