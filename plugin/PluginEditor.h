#pragma once

#include "family/gui/FamilyLookAndFeel.h"
#include "family/gui/HelpTooltipWindow.h"
#include "family/gui/HoldTracker.h"
#include "family/gui/IconButtons.h"
#include "family/gui/PillToggles.h"
#include "family/gui/PolledAttachments.h"
#include "family/gui/SegmentedSwitch.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** VA Saturator's window content, 700 x 520: the curve view, the Drive, Tone and
    Mix knobs, the shape switch, the LIVE and DELTA pills, the theme and help
    buttons and the pop-up help. The host sees it wrapped in a family::ScalingEditor
    (see ArdoAudioProcessor::createEditor), which adds the meters and the I/O strip.

    Everything runs on the message thread. The editor polls: every 33 ms its refresh
    brings its controls up to their parameters (which a host may change from any
    thread; see family::PolledAttachment), follows the theme, notices whether audio arrives, holds the engine's input peak
    and copies the settings into the curve view. */
class ArdoAudioProcessorEditor : public juce::Component,
                                 private juce::Timer
{
public:
    explicit ArdoAudioProcessorEditor (ArdoAudioProcessor&);
    ~ArdoAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The 33 ms refresh. Public so that it can be driven without waiting for the timer. */
    void timerCallback() override;

    /** The knob texts: "30 %" (percent), and "+12 %", "-30 %" or the bare "0" (signed percent). */
    static juce::String percentText (double value);
    static juce::String signedPercentText (double value);

    /** "DRIVE  30 %": the name in capitals, two blanks, the knob's own text for its value. */
    static juce::String readoutText (juce::Slider& knob, const juce::String& name);

    //==============================================================================
    /** The middle of the window: a square plot of the transfer curve at the current
        drive, with the stretch the music reaches drawn brighter, and one row per
        harmonic 2..6 with a bar for its level below the fundamental. Dragging a bar
        sets that harmonic by hand; double-clicking gives it back to the curve.

        It reads no parameter while painting: the editor's refresh writes the fields
        below and repaints it. Only the mouse handlers change parameters. */
    class CurveView : public juce::Component,
                      public juce::SettableTooltipClient
    {
    public:
        CurveView();
        ~CurveView() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** Sets harmonic index + 2 by hand to the level that x (view pixels) stands for
            on its bar's track. Does nothing without a processor. */
        void setFrom (int index, float x);

        /** Where things are, for the view's current size. */
        struct Geometry
        {
            float side = 0.0f;        // the square plot, at the top left
            float panelX = 0.0f;      // left edge of the harmonic rows
            float rowHeight = 0.0f;   // height of each of the five rows, the first at y = 32
            float barX = 0.0f;        // where every bar starts
            float trackLength = 0.0f; // full-scale length of a bar

            float rowY (int index) const { return 32.0f + (float) index * rowHeight; }
            float barY (int index) const { return rowY (index) + rowHeight * 0.5f - 4.0f; }
        };
        Geometry geometry() const;

        /** The row (0..4) a press at this point lands on, or -1 when it misses the rows. */
        int rowAt (juce::Point<float> position) const;

        /** The curve as plotted, and the stretch of it that the input reaches (empty
            when no audio runs). */
        struct Trace
        {
            juce::Path curve, bright;
        };
        Trace trace() const;

        /** What the curve alone makes of harmonics 2..6 at this shape and drive, in dB
            below the fundamental (-90 at the lowest). */
        static std::array<float, 5> curveLevels (int shape, float driveDb);

        /** A row's value text: "--" below -59 dB, else whole dB ("-18 dB"). */
        static juce::String levelText (float shownDb);

        ArdoAudioProcessor* processor = nullptr;
        std::array<bool, 5> handSet {};
        std::array<float, 5> handLevel {};
        int shape = 0;
        float driveDb = 0.0f;
        float inputLevel = 0.0f;   // recent input peak, linear; 0 when no audio runs
        int highlight = 0;         // 0 none, 1 drive knob or shape switch, 2 tone knob, 3 mix knob
        juce::String readout;      // the control under the pointer, shown in the plot's corner
        float mixProportion = 1.0f;
        float tiltDb = 0.0f;
        FamilyLookAndFeel* look = nullptr;
        int dragIndex = -1;        // the row being dragged, or -1

    private:
        void paintRows (juce::Graphics&, const FamilyPalette&, const Geometry&) const;
        void paintToneInset (juce::Graphics&, const FamilyPalette&, float side) const;
        void paintReadout (juce::Graphics&, const FamilyPalette&, float side) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
    };

    //==============================================================================
    ArdoAudioProcessor& processor;
    family::DeltaControl deltaControl;
    family::LiveControl liveControl;
    FamilyLookAndFeel look;
    family::HelpTooltipWindow tooltips;
    juce::Slider driveKnob, toneKnob, mixKnob;
    SegmentedControl shapeSwitch;
    CurveView curveView;
    ThemeButton themeButton;
    HelpButton helpButton;
    family::PolledSliderAttachment driveAttachment, toneAttachment, mixAttachment;

    // Laid out by resized(), read by paint().
    juce::Rectangle<int> graphArea, knobRow;
    std::array<juce::Rectangle<int>, 3> knobColumns;

    // Refresh state.
    int lastBlockCount = 0;
    int staleTicks = 0;  // consecutive refreshes without a new block
    float heldPeak = 0.0f;

    family::HoldTracker holdTracker { *this }; // hears the editor and all its children while it exists

private:
    /** Settings and pointer focus, copied into the curve view by the refresh. */
    void copySettingsToCurveView();
    void followPointer();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArdoAudioProcessorEditor)
};
