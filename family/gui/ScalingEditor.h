#pragma once

#include "family/gui/IoStrip.h"
#include "family/gui/LevelMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace family
{
/** The window the host receives: the product's editor with the shared input and
    output meters at its sides and the I/O strip below, laid out once at a fixed
    design size and drawn scaled by one factor. The user resizes it at the design's
    aspect ratio between 0.7 and 2.5 times the design size; the last scale is kept
    in the shared settings file for the next editor. Message thread only. */
class ScalingEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr double minimumScale = 0.7;
    static constexpr double maximumScale = 2.5;

    /** content keeps its own size (its design size); the meters and the strip are
        added only when the processor is an IoHost. Reads the remembered scale. */
    ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> content);

    /** Stores the window's scale in the shared settings file. */
    ~ScalingEditor() override;

    void resized() override;

    /** Opens the shared settings file for one access, as it is stored. (The scale is
        read with readSharedSettings and written with writeSharedSetting, which keep a
        value that could not be saved.) */
    juce::PropertiesFile sharedOptions() const;

    /** A stored scale as used: below 0.7 (or not a number) gives 0.7, above 2.5 gives 2.5. */
    static double clampScale (double stored);

    /** The scale a new editor opens at: the shared settings file's "scale" (1.0 when
        absent), clamped. Opens the file for one access. */
    static double rememberedScale();

    juce::Component holder;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<IoStrip> strip;
    std::unique_ptr<LevelMeter> inMeter, outMeter;
    int designWidth = 1;
    int designHeight = 1;
    int contentHeight = 1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingEditor)
};
} // namespace family
