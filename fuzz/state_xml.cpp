// The input is the XML text of a well-formed "VC2!" chunk: the framework's
// wrapper is always right, so every input reaches the XML parser and, when it
// parses, the parameter tree.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto chunk = fuzz_support::chunkAround (reinterpret_cast<const char*> (data), size);
    fuzz_support::loadAndCheck (chunk.getData(), chunk.getSize());
    return 0;
}
