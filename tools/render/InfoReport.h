#pragma once

#include "tools/render/HostedPlugin.h"

namespace vahost
{
/** The --info report: name, vendor, version, category, the latency once prepared at the given
    rate and block size, the accepted main-bus layouts, the host bypass parameter and a table of
    the parameters (ID, the format's own ID, name, range, default, current value). Table columns are separated
    by at least two spaces. Prepares the plug-in and releases it again, so it must not be prepared. */
juce::String infoReport (HostedPlugin& plugin, double sampleRate, int blockSize);
} // namespace vahost
