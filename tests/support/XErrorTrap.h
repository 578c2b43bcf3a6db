#pragma once

namespace testing_support
{
/** Installs an X error handler that reports and ignores protocol errors.

    JUCE installs its own handler only in a full JUCE application. A test program
    (or a plug-in hosted by one) that opens real windows gets Xlib's default
    handler, which ends the process on the first error, and a bare X server without
    a window manager produces harmless ones (JUCE sets window-manager properties
    through atoms that only a window manager creates). Does nothing when libX11 is
    not available. */
void installXErrorTrap();

/** How many X errors the trap has seen. */
int xErrorCount();
} // namespace testing_support
