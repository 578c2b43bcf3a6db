#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace family
{
/** Binds a control to a parameter, as juce::ParameterAttachment does, with one
    difference: it does not listen to the parameter. It looks at the parameter's
    value on the message thread, every pollIntervalMs, and reports a change then.

    A host automates from its audio thread. A listening attachment would be called
    there at every change, and would post a message to the message thread from it
    (a lock, an allocation and a write on a thread that must do none of them)
    whenever the window is open. Here a host's change costs the audio thread
    nothing but storing the value; the control follows within one refresh of the
    window.

    What the control sets goes through unchanged: gestures begin and end on the
    parameter as they would, so hosts record automation, and the control hears
    its own change at once (it is polled straight after), so it snaps to the value
    the parameter took. Message thread only. */
class PolledAttachment : private juce::Timer
{
public:
    /** How often the parameter is looked at: about once per repaint of the window. */
    static constexpr int pollIntervalMs = 30;

    /** onChange receives the parameter's value in its own units (as
        convertFrom0to1 gives it) after each change seen. */
    PolledAttachment (juce::RangedAudioParameter&, std::function<void (float)> onChange,
                      juce::UndoManager* = nullptr);
    ~PolledAttachment() override;

    /** Reports the current value to onChange, changed or not. */
    void sendInitialUpdate();

    /** Begins a gesture, sets the value (in the parameter's units) and ends it,
        unless the parameter already holds that value. */
    void setValueAsCompleteGesture (float value);

    void beginGesture();
    /** Sets the value (in the parameter's units) within a gesture begun by
        beginGesture, unless the parameter already holds it. */
    void setValueAsPartOfGesture (float value);
    void endGesture();

    /** Reports the value to onChange if it differs from the one last reported.
        The timer calls it; a test may call it instead of waiting. */
    void poll();

    juce::RangedAudioParameter& parameter;

private:
    void timerCallback() override;
    void setIfChanged (float value, bool asCompleteGesture);

    juce::UndoManager* const undoManager;
    const std::function<void (float)> onChange;
    float reported = 0.0f; // normalised
    bool anyReported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledAttachment)
};

//==============================================================================
/** A slider bound to a parameter through a PolledAttachment, set up as the
    framework's slider attachment sets it up: the parameter's range, skew and step,
    its value texts both ways, and a double-click back to its default (each of
    which the owner may set otherwise afterwards). A drag, a typed value, a
    double-click or a wheel turn is one gesture. */
class PolledSliderAttachment : private juce::Slider::Listener
{
public:
    PolledSliderAttachment (juce::RangedAudioParameter&, juce::Slider&, juce::UndoManager* = nullptr);
    PolledSliderAttachment (juce::AudioProcessorValueTreeState&, const juce::String& parameterId, juce::Slider&);
    ~PolledSliderAttachment() override;

private:
    juce::Slider& slider;
    bool showing = false; // set while the slider is moved to the parameter's value

public:
    PolledAttachment attachment;

private:
    void show (float value);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledSliderAttachment)
};

//==============================================================================
/** A toggle button bound to a switch parameter through a PolledAttachment: a
    click sets it as one complete gesture; the button is on from 0.5 up. */
class PolledButtonAttachment : private juce::Button::Listener
{
public:
    PolledButtonAttachment (juce::RangedAudioParameter&, juce::Button&, juce::UndoManager* = nullptr);
    PolledButtonAttachment (juce::AudioProcessorValueTreeState&, const juce::String& parameterId, juce::Button&);
    ~PolledButtonAttachment() override;

private:
    juce::Button& button;
    bool showing = false; // set while the button is moved to the parameter's value

public:
    PolledAttachment attachment;

private:
    void show (float value);
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledButtonAttachment)
};
} // namespace family
