/*
 * Takes what the audio side measured out of one I/O stage tap and turns it into a moving meter. On
 * each timer tick refresh empties the tap, converts its peaks to dB and updates the bars, hold
 * lines, maximum and clip countdown; paint only reads that state. Reading clears the tap, so a
 * second meter on the same side of the same stage would take peaks away from the first. Clicks
 * change the measuring mode in the stage or restart the maximum.
 */
#include "family/gui/LevelMeter.h"

#include "family/IoStage.h"
#include "family/SharedSettings.h"

#include <cmath>
#include <cstdlib>

namespace family
{
namespace
{
// The counts and falls below are per refresh, so changing this value changes their speed. At 33
// ms, 90 ticks last 2.97 s, 60 ticks last 1.98 s, and a fall of 1.2 dB per tick is about 36 dB per
// second.
constexpr int refreshMs = 33;
constexpr int clipMarkTicks = 90; // about three seconds
constexpr int holdLineTicks = 60; // about two seconds
constexpr float barFallDb = 1.2f;
constexpr float holdFallDb = 0.6f;
// Equals 20 * log10 (0.000001), the lowest level refresh can compute, so silence and "no samples"
// end at the same level.
constexpr float floorDb = -120.0f;

const char* const inputTip =
    "Input level: the sound this plug-in hears (after the In slider). The bar is the peak level, the line the "
    "loudest peak of the last two seconds. The number is the loudest peak so far: click it to start again. The red "
    "mark above the bars lights for three seconds when a sample goes over 0 dB or sits flat at full scale. The small "
    "word under the title says whether it shows the highest sample (peak) or the true peak (true pk) (what the sound "
    "reaches between the samples once it is played, as streaming services measure it): click it to change.";

const char* const outputTip =
    "Output level: the sound this plug-in sends out (after Out and Gain Match). The bar is the peak level, the line "
    "the loudest peak of the last two seconds. The number is the loudest peak so far: click it to start again. The "
    "red mark above the bars lights for three seconds when a sample goes over 0 dB or sits flat at full scale. The "
    "small word under the title says whether it shows the highest sample (peak) or the true peak (true pk) (what the "
    "sound reaches between the samples once it is played, as streaming services measure it): click it to change.";

/** Position of a level on the bar scale: -60 dB at the bottom, 0 dB at the top. */
float scalePosition (float db)
{
    // -30 dB gives 0.5. The -120 dB floor clamps to 0 and levels over 0 dB clamp to 1, so bars
    // stay inside their track.
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

/** Picture mode keeps loud levels below -4 dB: above -14 dB they approach it exponentially. */
float squeeze (float db)
{
    // The curve joins the straight part at -14 dB with the same slope, so there is no visible
    // jump. 0 dB becomes about -6.5 dB.
    return db > -14.0f ? -14.0f + 10.0f * (1.0f - std::exp (-(db + 14.0f) / 10.0f)) : db;
}
} // namespace

bool pictureMode()
{
    static const bool on = std::getenv ("VA_PICTURE") != nullptr;
    return on;
}

//==============================================================================
LevelMeter::LevelMeter (IoHost& ioHost, bool output, int top, int margin)
    : host (ioHost), isOutput (output), headerTop (top), bottomMargin (margin)
{
    look.setDark (host.ioDark());
    setTooltip (isOutput ? outputTip : inputTip);
    startTimer (refreshMs);
}

LevelMeter::~LevelMeter() = default;

int LevelMeter::firstBarX() const
{
    // The two sides mirror each other: the input meter has its scale to the right of the bars, the
    // output meter to the left, which needs the wider margin.
    return isOutput ? 26 : 17;
}

juce::String LevelMeter::maximumText() const
{
    // Keeps zero away from the logarithm; a maximum of -100 dB or less reads "-inf". A maximum of
    // 0.5 reads "-6.0".
    if (maxPeak <= 0.00001f)
        return "-inf";
    return juce::String (20.0f * std::log10 (maxPeak), 1);
}

void LevelMeter::timerCallback()
{
    refresh (pictureMode());
}

void LevelMeter::refresh (bool picture)
{
    auto& io = host.ioStage();

    if (look.dark != host.ioDark())
    {
        look.setDark (host.ioDark());
        repaint();
    }

    // About every 0.66 s the stage takes over the preferred mode, so a change of preference made
    // elsewhere reaches this instance without a click.
    if (++tickCount % 20 == 0)
        io.truePeak.exchange (truePeakPreferred());

    auto& tap = isOutput ? io.outTap : io.inTap;
    const int channels = tap.channels;
    // Each exchange reads and clears in one step, so a value written between a read and a separate
    // reset is not wiped unseen.
    const int samples = tap.samples.exchange (0);
    const bool clipped = tap.clipped.exchange (false);
    const std::array<float, 2> peaks { tap.peak[0].exchange (0.0f), tap.peak[1].exchange (0.0f) };
    shownChannels = channels >= 2 ? 2 : 1;

    // A new clip restarts the full countdown. Picture mode ignores new clips but lets a lit mark
    // run out.
    if (clipped && ! picture)
        clipTicks = clipMarkTicks;
    else if (clipTicks > 0)
        --clipTicks;

    // Both slots are updated even with one channel, so the second never keeps a stale level; paint
    // draws only shownChannels.
    for (size_t c = 0; c < 2; ++c)
    {
        // Without samples since the last tick the level counts as the floor, so the bar sinks when
        // audio stops instead of freezing.
        float v = samples > 0 ? 20.0f * std::log10 (juce::jmax (0.000001f, peaks[c])) : floorDb;
        if (picture)
            v = squeeze (v);

        // A bar at -10 dB that meets a level of -20 dB goes to -11.2 dB, then on down by 1.2 dB
        // per tick, stopping at the level itself.
        peakDb[c] = v > peakDb[c] ? v : juce::jmax (peakDb[c] - barFallDb, v);

        if (v >= holdDb[c])
        {
            holdDb[c] = v;
            holdTicks[c] = 0;
        }
        else if (holdTicks[c]++ >= holdLineTicks)
        {
            // Reached from the 61st tick in a row below the line. The count is not reset here, so
            // the line then sinks on each tick until a level meets it.
            holdDb[c] = juce::jmax (holdDb[c] - holdFallDb, v);
        }

        // In picture mode the squeezed level is turned back into a magnitude, so the number agrees
        // with the bars.
        const float m = picture ? std::pow (10.0f, v / 20.0f) : peaks[c];
        if (m > maxPeak)
            maxPeak = m;
    }

    repaint();
}

//==============================================================================
void LevelMeter::paint (juce::Graphics& g)
{
    const auto& palette = look.palette;
    const int h = getHeight();
    const int top = headerTop;
    const int left = firstBarX();

    g.setGradientFill (juce::ColourGradient (palette.background, 0.0f, 0.0f, palette.backgroundLow, 0.0f, (float) h,
                                             false));
    g.fillAll();

    g.setColour (palette.textDim);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.14f));
    g.drawText (isOutput ? "OUT" : "IN", juce::Rectangle<int> (left - 2, top, 23, 14), juce::Justification::centred,
                false);

    const bool truePeak = host.ioStage().truePeak.load();
    g.setColour (truePeak ? palette.accent : palette.textDim);
    g.setFont (familyFont (9.5f, false).withExtraKerningFactor (0.08f));
    g.drawText (truePeak ? "true pk" : "peak", juce::Rectangle<int> (left - 12, top + 14, 43, 12),
                juce::Justification::centred, false);

    g.setColour (clipTicks > 0 ? palette.alert : palette.text.withAlpha ((juce::uint8) 0xd9));
    g.setFont (familyFont (11.5f, true));
    g.drawText (maximumText(), juce::Rectangle<int> (left - 4, top + 28, 27, 16), juce::Justification::centred, false);

    const float barTop = (float) (top + 48);
    // The 48 pixels hold title, mode word, number and clip marks. With headerTop 58, bottomMargin
    // 14 and a height of 400, the bars run from 106 to 386. A component too short for them gets
    // height 0, not a negative one.
    const float barHeight = (float) juce::jmax (0, h - top - bottomMargin - 48);
    const float barBottom = barTop + barHeight;

    g.setFont (familyFont (9.5f, false));
    for (const int mark : { 0, -6, -12, -24, -36, -48, -60 })
    {
        const float y = barBottom - scalePosition ((float) mark) * barHeight;
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x59));
        g.fillRect (juce::Rectangle<float> ((float) (isOutput ? left - 4 : left + 19), y - 0.5f, 3.0f, 1.0f));

        g.setColour (palette.textDim);
        const int labelY = (int) y - 6;
        if (isOutput)
            g.drawText (juce::String (mark), juce::Rectangle<int> (0, labelY, 19, 12),
                        juce::Justification::centredRight, false);
        else
            g.drawText (juce::String (mark), juce::Rectangle<int> (45, labelY, 19, 12),
                        juce::Justification::centredLeft, false);
    }

    for (int c = 0; c < shownChannels; ++c)
    {
        const float x = (float) (left + 11 * c);
        const auto channel = (size_t) c;

        g.setColour (palette.track);
        g.fillRoundedRectangle ({ x, barTop, 8.0f, barHeight }, 2.5f);

        const float barY = barBottom - scalePosition (peakDb[channel]) * barHeight;
        if (barBottom - barY >= 0.5f)
        {
            g.setColour (palette.accent);
            g.fillRect (juce::Rectangle<float> (x, barY, 8.0f, barBottom - barY));
        }

        // At -60 dB or below the line would lie on the bottom edge, so it is left out; startAgain
        // relies on this to hide it.
        if (holdDb[channel] > -60.0f)
        {
            const float holdY = barBottom - scalePosition (holdDb[channel]) * barHeight;
            g.setColour (palette.text.withAlpha ((juce::uint8) 0xe6));
            g.fillRect (juce::Rectangle<float> (x - 1.0f, holdY - 1.0f, 10.0f, 2.0f));
        }

        g.setColour (clipTicks > 0 ? palette.alert : palette.textDim.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle ({ x, barTop - 6.0f, 8.0f, 3.0f }, 1.5f);
    }
}

//==============================================================================
void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    const int y = e.y;
    const int top = headerTop;

    // The zones span the whole width and must follow the text positions in paint. With headerTop
    // 58, y from 71 to 84 switches the mode and 85 to 103 restarts the maximum.
    if (y >= top + 13 && y < top + 27)
    {
        auto& truePeak = host.ioStage().truePeak;
        const bool newValue = ! truePeak.load();
        // Set in the stage directly so that the change does not wait for the sync in refresh. The
        // setting is stored as well, and the old maximum is dropped because it was measured in the
        // other mode.
        truePeak.exchange (newValue);
        writeSharedSetting ("truePeak", newValue);
        startAgain();
    }
    else if (y >= top + 27 && y < top + 46)
    {
        startAgain();
    }
}

void LevelMeter::startAgain()
{
    maxPeak = 0.0f;
    clipTicks = 0;
    // Below the drawing limit of -60 dB, so the line vanishes until the next tick with a louder
    // level. The bars are left to move on as they were.
    holdDb = { -70.0f, -70.0f };
    repaint();
}
} // namespace family
