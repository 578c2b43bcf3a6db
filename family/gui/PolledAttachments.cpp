/*
 * Connects sliders and buttons to parameters by polling. A parameter change travels from poll
 * through onChange to show, which moves the control; a user's change travels from the control's
 * listener callback through setIfChanged to the parameter and is polled straight back. The showing
 * flag separates the two directions, so a control moved by its parameter does not write to it
 * again. Setup must show the first value before the control's listener is added.
 */
#include "family/gui/PolledAttachments.h"

#include "family/gui/ParameterLookup.h"

namespace family
{
PolledAttachment::PolledAttachment (juce::RangedAudioParameter& p, std::function<void (float)> changed,
                                    juce::UndoManager* undo)
    : parameter (p),
      undoManager (undo),
      onChange (std::move (changed))
{
    startTimer (pollIntervalMs);
}

PolledAttachment::~PolledAttachment()
{
    stopTimer();
}

void PolledAttachment::sendInitialUpdate()
{
    // Forgetting the last report makes poll skip its comparison, so onChange runs even for an
    // unchanged value.
    anyReported = false;
    poll();
}

void PolledAttachment::poll()
{
    const float value = parameter.getValue();
    if (anyReported && juce::exactlyEqual (value, reported))
        return;

    // Stored before the callback runs, so a poll made from inside onChange finds nothing new and
    // does not recurse.
    reported = value;
    anyReported = true;
    if (onChange != nullptr)
        onChange (parameter.convertFrom0to1 (value));
}

void PolledAttachment::timerCallback()
{
    poll();
}

void PolledAttachment::beginGesture()
{
    // A transaction per gesture lets undo take back one whole drag or click at a time.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void PolledAttachment::endGesture()
{
    parameter.endChangeGesture();
}

void PolledAttachment::setValueAsCompleteGesture (float value)
{
    setIfChanged (value, true);
}

void PolledAttachment::setValueAsPartOfGesture (float value)
{
    setIfChanged (value, false);
}

void PolledAttachment::setIfChanged (float value, bool asCompleteGesture)
{
    // Compared in normalised form, as the parameter holds it. Returning before beginGesture keeps
    // empty gestures from the host: setting a switch to 1 when it is already at 1 sends nothing.
    const float normalised = parameter.convertTo0to1 (value);
    if (juce::approximatelyEqual (parameter.getValue(), normalised))
        return;

    if (asCompleteGesture)
        beginGesture();
    parameter.setValueNotifyingHost (normalised);
    if (asCompleteGesture)
        endGesture();

    // The control learns at once what the parameter made of the value.
    poll();
}

//==============================================================================
PolledSliderAttachment::PolledSliderAttachment (juce::RangedAudioParameter& param, juce::Slider& s,
                                                juce::UndoManager* undo)
    : slider (s),
      attachment (param, [this] (float value) { show (value); }, undo)
{
    // Both text functions refer to the parameter itself and stay in the slider after this
    // attachment is gone, so the parameter must outlive their use.
    slider.valueFromTextFunction = [&param] (const juce::String& text)
    { return (double) param.convertFrom0to1 (param.getValueForText (text)); };
    slider.textFromValueFunction = [&param] (double value)
    { return param.getText (param.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, param.convertFrom0to1 (param.getDefaultValue()));

    // The slider's range maps through the parameter's own, whatever its skew or snapping.
    auto range = param.getNormalisableRange();
    // Each function owns a copy of the range and is mutable because it writes the slider's current
    // start and end into that copy before converting.
    auto from0to1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };
    auto to0to1 = [range] (double start, double end, double value) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) value);
    };
    auto snap = [range] (double start, double end, double value) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) value);
    };
    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end, std::move (from0to1),
                                                  std::move (to0to1), std::move (snap) };
    // The three functions above do the mapping; the slider still reads the interval, for example
    // to choose its number of decimals.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    // Comes after the range, since the slider would clamp the value to its former limits, and
    // before addListener, so that setup is not taken for a user's change. The call to valueChanged
    // covers a slider that already stood at this value and so reported nothing.
    attachment.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener (this);
}

PolledSliderAttachment::PolledSliderAttachment (juce::AudioProcessorValueTreeState& state,
                                                const juce::String& parameterId, juce::Slider& s)
    : PolledSliderAttachment (parameterOf (state, parameterId), s, state.undoManager)
{
}

PolledSliderAttachment::~PolledSliderAttachment()
{
    slider.removeListener (this);
}

void PolledSliderAttachment::show (float value)
{
    const juce::ScopedValueSetter<bool> moving (showing, true);
    // The notification must be synchronous: listeners then run while showing is still true. An
    // asynchronous one would arrive after the flag is restored and be written back as a user's
    // change.
    slider.setValue (value, juce::sendNotificationSync);
}

void PolledSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (! showing)
        attachment.setValueAsPartOfGesture ((float) slider.getValue());
}

void PolledSliderAttachment::sliderDragStarted (juce::Slider*)
{
    attachment.beginGesture();
}

void PolledSliderAttachment::sliderDragEnded (juce::Slider*)
{
    attachment.endGesture();
}

//==============================================================================
PolledButtonAttachment::PolledButtonAttachment (juce::RangedAudioParameter& param, juce::Button& b,
                                                juce::UndoManager* undo)
    : button (b),
      attachment (param, [this] (float value) { show (value); }, undo)
{
    // Shown before the listener is added, so opening a window does not set the parameter.
    attachment.sendInitialUpdate();
    button.addListener (this);
}

PolledButtonAttachment::PolledButtonAttachment (juce::AudioProcessorValueTreeState& state,
                                                const juce::String& parameterId, juce::Button& b)
    : PolledButtonAttachment (parameterOf (state, parameterId), b, state.undoManager)
{
}

PolledButtonAttachment::~PolledButtonAttachment()
{
    button.removeListener (this);
}

void PolledButtonAttachment::show (float value)
{
    const juce::ScopedValueSetter<bool> moving (showing, true);
    // A notified state change also sends a click, which reaches buttonClicked; the flag keeps that
    // click from setting the parameter.
    button.setToggleState (value >= 0.5f, juce::sendNotificationSync);
}

void PolledButtonAttachment::buttonClicked (juce::Button*)
{
    if (! showing)
        attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}
} // namespace family
