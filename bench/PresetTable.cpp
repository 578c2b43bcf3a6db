#include "bench/PresetTable.h"

#include "support/PresetMaterial.h"
#include "support/ToneAnalysis.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace bench
{
namespace
{
juce::String valueOr (const vapresets::Preset& preset, const char* id, const char* fallback)
{
    const auto* value = preset.find (id);
    return value != nullptr ? value->text : juce::String (fallback);
}

juce::String dbText (double db)
{
    return db < -99.0 ? juce::String::fromUTF8 ("< −99") : juce::String (db, 1).replace ("-", juce::String::fromUTF8 ("−"));
}

juce::String handSetHarmonics (const vapresets::Preset& preset)
{
    const char* const ordinals[] = { "2nd", "3rd", "4th", "5th", "6th" };
    juce::StringArray set;
    for (int n = 2; n <= 6; ++n)
    {
        const auto id = "h" + juce::String (n);
        if (valueOr (preset, (id + "on").toRawUTF8(), "off") != "on")
            continue;
        const auto level = valueOr (preset, id.toRawUTF8(), "-30").getDoubleValue();
        set.add (juce::String (ordinals[n - 2]) + " " + (level <= -59.5 ? juce::String ("none") : dbText (level) + " dB"));
    }
    return set.isEmpty() ? juce::String::fromUTF8 ("—") : set.joinIntoString (", ");
}

juce::String otherSettings (const vapresets::Preset& preset)
{
    juce::StringArray other;
    const auto tone = valueOr (preset, "tone", "0");
    if (tone != "0")
        other.add ("Tone " + tone.replace ("-", juce::String::fromUTF8 ("−")) + " %");
    const auto mix = valueOr (preset, "mix", "100");
    if (mix != "100")
        other.add ("Mix " + mix + " %");
    const auto inGain = valueOr (preset, "inGain", "0");
    if (inGain != "0")
        other.add ("Input " + (inGain.startsWith ("-") ? inGain.replace ("-", juce::String::fromUTF8 ("−")) : "+" + inGain) + " dB");
    const auto trim = valueOr (preset, "trim", "0");
    if (trim != "0")
        other.add ("Output " + (trim.startsWith ("-") ? trim.replace ("-", juce::String::fromUTF8 ("−")) : "+" + trim) + " dB");
    if (valueOr (preset, "gainMatch", "off") == "on")
        other.add ("Gain Match");
    if (valueOr (preset, "live", "off") == "on")
        other.add ("Live");
    return other.isEmpty() ? juce::String::fromUTF8 ("—") : other.joinIntoString (", ");
}
} // namespace

void presetTable()
{
    using namespace testing_support;
    const auto& bank = sourceBank();

    constexpr double loudnessSeconds = 12.0;
    const int from = (int) (6.0 * materialRate), to = (int) (loudnessSeconds * materialRate);
    std::vector<juce::AudioBuffer<float>> inputs;
    std::vector<double> inputLoudness;
    for (const auto& material : materials())
    {
        inputs.push_back (material.make (loudnessSeconds));
        inputLoudness.push_back (kWeightedLoudness (inputs.back(), from, to));
    }

    // The harmonics of a steady 1 kHz sine at -18 dBFS: one second, the second half analysed.
    const auto tone = sine (1000.0, -18.0, 1.0);
    const int toneFrom = (int) (0.5 * materialRate), toneLength = (int) (0.5 * materialRate);

    std::printf ("| Preset | Use | Curve | Drive | Harmonics set by hand | Also | 2nd | 3rd | 4th | 5th | Loudness: drums and bass | "
                 "Loudness: chord |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& preset : bank.presets)
    {
        juce::String error;
        const auto sineOut = renderWithPreset (preset, tone, error);
        if (sineOut.getNumSamples() == 0)
        {
            std::printf ("| %s | cannot be applied: %s |\n", preset.name.toRawUTF8(), error.toRawUTF8());
            continue;
        }
        const auto* samples = sineOut.getReadPointer (0) + toneFrom;
        const auto fundamental = toneAmplitude (samples, toneLength, 1000.0, materialRate);
        juce::String harmonics;
        for (int k = 2; k <= 5; ++k)
            harmonics << " " << dbText (toDb (toneAmplitude (samples, toneLength, 1000.0 * k, materialRate) / fundamental)) << " |";

        juce::String loudness;
        for (size_t m = 0; m < inputs.size(); ++m)
        {
            const auto change = kWeightedLoudness (renderWithPreset (preset, inputs[m], error), from, to) - inputLoudness[m];
            const auto hundredths = std::lround (change * 100.0);
            const auto sign = hundredths > 0 ? juce::String ("+") : hundredths < 0 ? juce::String::fromUTF8 ("−") : juce::String();
            loudness << " " << sign << juce::String (std::abs (hundredths) / 100.0, 2) << " dB |";
        }

        std::printf ("| %s | %s | %s | %s %% | %s | %s |%s%s\n", preset.name.toRawUTF8(), preset.use.toRawUTF8(),
                     valueOr (preset, "shape", "Soft").toRawUTF8(), valueOr (preset, "drive", "30").toRawUTF8(),
                     handSetHarmonics (preset).toRawUTF8(), otherSettings (preset).toRawUTF8(), harmonics.toRawUTF8(),
                     loudness.toRawUTF8());
    }
}
} // namespace bench
