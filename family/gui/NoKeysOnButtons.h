#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Keeps every button below root (root itself excluded, at any depth) out of
    keyboard focus, also when clicked. Other components are left alone. */
void noKeysOnButtons (juce::Component& root);
} // namespace family
