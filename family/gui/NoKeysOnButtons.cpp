/*
 * Walks the component tree recursively and turns off keyboard focus for the buttons present at
 * that moment; buttons added later need another call.
 */
#include "family/gui/NoKeysOnButtons.h"

namespace family
{
void noKeysOnButtons (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }
        noKeysOnButtons (*child);
    }
}
} // namespace family
