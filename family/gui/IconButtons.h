#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The light / dark switch: a circle with its right half filled. Its click action
    (the theme switch) is given by the editor. */
class ThemeButton : public juce::Button
{
public:
    ThemeButton();
    ~ThemeButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeButton)
};

/** The pop-up help switch: a "?" in a circle, filled with the accent while help is
    on. A click flips the shared help preference. */
class HelpButton : public juce::Button
{
public:
    HelpButton();
    ~HelpButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpButton)
};
