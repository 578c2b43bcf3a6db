#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The editor's tooltip window: shows the controls' help texts only while pop-up
    help is on, except the help button's own tip, which always shows. When the
    environment variable "VA_TIPS" exists at construction, it prints an audit of
    the parent's help texts to standard output 120 ms later. */
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    explicit HelpTooltipWindow (juce::Component* parent);
    ~HelpTooltipWindow() override;

    /** The framework's tip for c while help is on or c is the help button, else none. */
    juce::String getTipFor (juce::Component&) override;

    /** Whether c's tip may show now: help is on, or c is the help button. */
    static bool mayShowTipFor (juce::Component& c);

    /** Runs the audit once, unless the audited component is gone by then. */
    class Auditor : public juce::Timer
    {
    public:
        Auditor();
        ~Auditor() override;

        void timerCallback() override;

        juce::Component::SafePointer<juce::Component> target;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Auditor)
    };

    Auditor auditor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpTooltipWindow)
};

/** Prints one line per visible control below component (class, position, size,
    button text, help text or "NO HELP TEXT"), depth first, indented by depth. */
void auditTooltips (juce::Component& component, int depth);
} // namespace family
