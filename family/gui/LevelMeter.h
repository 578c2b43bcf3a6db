#pragma once

#include "family/IoHost.h"
#include "family/gui/FamilyLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace family
{
/** Whether the level meters run in picture mode (environment variable "VA_PICTURE"
    present when first asked): levels above -14 dB are squeezed so that nothing
    reaches -4 dB, and no clip mark lights. Fixed for the life of the process. */
bool pictureMode();

/** A vertical level meter: per channel a peak bar with instant attack and a fixed
    fall, a hold line at the loudest peak of the last two seconds and a clip mark
    lit for three seconds; above them the title, the measuring mode ("peak" or
    "true pk") and the loudest peak so far. Clicking the mode word switches the
    mode of every meter of the instance and stores it in the shared settings;
    clicking the number starts the maximum again. Message thread only; it empties
    its I/O stage tap every 33 ms. */
class LevelMeter : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    LevelMeter (IoHost& host, bool isOutput, int headerTop, int bottomMargin);
    ~LevelMeter() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

    /** One refresh: theme, mode sync, tap, clip mark, bars, hold lines, maximum. */
    void refresh (bool picture);

    /** The number above the bars: the maximum in dB with one decimal, or "-inf". */
    juce::String maximumText() const;

    /** Left edge of the first bar (the second is 11 pixels further right). */
    int firstBarX() const;

    // Refresh state, read by paint. Levels in dB, maximum as a linear magnitude.
    IoHost& host;
    FamilyLookAndFeel look;
    const bool isOutput;
    const int headerTop;
    const int bottomMargin;
    int shownChannels = 2;
    int tickCount = 0;
    float maxPeak = 0.0f;
    int clipTicks = 0;
    std::array<float, 2> peakDb { -120.0f, -120.0f };
    std::array<float, 2> holdDb { -120.0f, -120.0f };
    std::array<int, 2> holdTicks {};

private:
    void startAgain();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace family
