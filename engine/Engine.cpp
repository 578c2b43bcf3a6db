#include "engine/Engine.h"

namespace ardo
{
void Engine::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = std::max (512, maxBlockSize);
    inputPeak.store (0.0f);
}

void Engine::setParams (float, float, int, float) noexcept {}

void Engine::setHarmonics (const std::array<bool, 5>&, const std::array<float, 5>&) noexcept {}

float Engine::process (juce::AudioBuffer<float>&, int) noexcept
{
    return 0.0f;
}
} // namespace ardo
