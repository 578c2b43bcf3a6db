// Structure-aware state fuzzing: the input steers the building of a parameter
// tree (root tag, theme, children with known or unknown tags, IDs, values and
// extra attributes, nesting), which is written as a chunk the way the framework
// writes one. Every input parses, so the fuzzer spends its time on what the
// processor makes of the tree rather than on the XML syntax.
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <iterator>

namespace
{
const char* const parameterIds[] = { "bypass", "delta", "drive", "gainMatch", "h2", "h2on", "h3", "h3on", "h4", "h4on",
                                     "h5", "h5on", "h6", "h6on", "inGain", "live", "mix", "shape", "tone", "trim" };

const char* const odd[] = { "nan", "-nan", "inf", "-inf", "infinity", "1e39", "-1e39", "1e308", "-1e308", "1e-45",
                            "1e-400", "", " ", "0x10", "1e", "+5", "  7  ", "5abc", "1,5", "true", "false", "-0",
                            "99999999999999999999999999999999999999999", "NaN", "0.5e1", "\xe2\x88\x92" "3" };

template <typename T, std::size_t N>
const T& pick (FuzzedDataProvider& in, const T (&choices)[N])
{
    return choices[in.ConsumeIntegralInRange<std::size_t> (0, N - 1)];
}

juce::String anyValue (FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange (0, 4))
    {
        case 0:  return juce::String (in.ConsumeFloatingPoint<double>(), 0, false);
        case 1:  return juce::String (in.ConsumeFloatingPointInRange<double> (-200.0, 200.0), 0, false);
        case 2:  return juce::String (in.ConsumeIntegral<int>());
        case 3:  return pick (in, odd);
        default: return juce::String (in.ConsumeRandomLengthString (24));
    }
}

juce::String anyId (FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange (0, 5))
    {
        case 0:  return juce::String (in.ConsumeRandomLengthString (12));
        case 1:  return juce::String (pick (in, parameterIds)).toUpperCase();
        default: return pick (in, parameterIds);
    }
}

void addChild (FuzzedDataProvider& in, juce::XmlElement& parent, int depth)
{
    static const char* const tags[] = { "PARAM", "PARAM", "PARAM", "PARAM", "param", "VALUE", "STATE", "X" };
    auto* child = parent.createNewChildElement (pick (in, tags));
    if (in.ConsumeIntegralInRange (0, 7) != 0)
        child->setAttribute ("id", anyId (in));
    if (in.ConsumeIntegralInRange (0, 7) != 0)
        child->setAttribute ("value", anyValue (in));
    if (in.ConsumeBool())
        child->setAttribute (in.ConsumeBool() ? "name" : "extra", anyValue (in));
    if (depth < 3 && in.ConsumeIntegralInRange (0, 7) == 0)
        addChild (in, *child, depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in (data, size);
    static const char* const roots[] = { "STATE", "STATE", "STATE", "state", "State", "PARAMS" };
    juce::XmlElement root (pick (in, roots));
    if (in.ConsumeBool())
        root.setAttribute ("darkMode", in.ConsumeBool() ? juce::String (in.ConsumeBool() ? "1" : "0") : anyValue (in));
    if (in.ConsumeIntegralInRange (0, 3) == 0)
        root.setAttribute ("version", anyValue (in));

    const int children = in.ConsumeIntegralInRange (0, 48);
    for (int i = 0; i < children && in.remaining_bytes() > 0; ++i)
        addChild (in, root, 0);

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (root, chunk);
    // Now and then the length field lies or the chunk is cut short.
    if (in.remaining_bytes() > 0 && chunk.getSize() > 8 && in.ConsumeIntegralInRange (0, 7) == 0)
        chunk.setSize (in.ConsumeIntegralInRange<std::size_t> (0, chunk.getSize()));

    fuzz_support::loadAndCheck (chunk.getData(), chunk.getSize());
    return 0;
}
