/*
 * Decides which help texts may pop up and can list those of a component tree on standard output.
 * Tip requests pass through getTipFor(), which asks helpOn() afresh, so a changed setting needs no
 * message to this window. The audit runs apart from that: the constructor starts a timer whose
 * first tick walks the tree with auditTooltips().
 */
#include "family/gui/HelpTooltipWindow.h"

#include "family/SharedSettings.h"
#include "family/gui/IconButtons.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace family
{
HelpTooltipWindow::HelpTooltipWindow (juce::Component* parent)
    : juce::TooltipWindow (parent, 700)
{
    auditor.target = parent;
    // The variable's presence alone counts; its value is not read.
    if (std::getenv ("VA_TIPS") != nullptr)
        auditor.startTimer (120);
}

HelpTooltipWindow::~HelpTooltipWindow() = default;

bool HelpTooltipWindow::mayShowTipFor (juce::Component& c)
{
    return helpOn() || dynamic_cast<HelpButton*> (&c) != nullptr;
}

juce::String HelpTooltipWindow::getTipFor (juce::Component& c)
{
    if (mayShowTipFor (c))
        return juce::TooltipWindow::getTipFor (c);
    return {};
}

//==============================================================================
HelpTooltipWindow::Auditor::Auditor() = default;
HelpTooltipWindow::Auditor::~Auditor() = default;

void HelpTooltipWindow::Auditor::timerCallback()
{
    // A juce::Timer repeats until stopped, so stopping it first makes this a single run, even on
    // the early return.
    stopTimer();
    auto* component = target.getComponent();
    if (component == nullptr)
        return;

    std::printf ("--- help text audit of %s (%dx%d)\n", typeid (*component).name(), component->getWidth(),
                 component->getHeight());
    auditTooltips (*component, 0);
    std::fflush (stdout);
}

//==============================================================================
void auditTooltips (juce::Component& component, int depth)
{
    for (auto* child : component.getChildren())
    {
        // A component that is hidden or at most 3 pixels in either direction is skipped with
        // everything inside it.
        if (! child->isVisible() || child->getWidth() <= 3 || child->getHeight() <= 3)
            continue;

        const bool isControl = dynamic_cast<juce::Slider*> (child) != nullptr
                            || dynamic_cast<juce::Button*> (child) != nullptr
                            || dynamic_cast<juce::ComboBox*> (child) != nullptr
                            || dynamic_cast<juce::TooltipClient*> (child) != nullptr;
        // Plain containers get no line of their own, but still add a level of indentation to their
        // children.
        if (! isControl)
        {
            auditTooltips (*child, depth + 1);
            continue;
        }

        juce::String tip;
        if (auto* client = dynamic_cast<juce::TooltipClient*> (child))
            tip = client->getTooltip();

        // Parts inside a slider, such as its text box, are reported only when they have a tip of
        // their own.
        if (tip.isEmpty() && dynamic_cast<juce::Slider*> (child->getParentComponent()) != nullptr)
            continue;

        juce::String buttonText;
        if (auto* button = dynamic_cast<juce::Button*> (child))
            buttonText = button->getButtonText();

        std::printf ("%s%-28s %4d,%4d  %dx%d  [%s]  %s\n", juce::String::repeatedString ("  ", depth).toRawUTF8(),
                     typeid (*child).name(), child->getX(), child->getY(), child->getWidth(), child->getHeight(),
                     buttonText.toRawUTF8(), tip.isEmpty() ? "NO HELP TEXT" : tip.toRawUTF8());
        auditTooltips (*child, depth + 1);
    }
}
} // namespace family
