#pragma once

namespace bench
{
/** Prints the factory presets as a Markdown table: each preset's use and settings, the 2nd to
    5th harmonic of a 1 kHz sine at -18 dBFS in dB re the fundamental, and the change of K-weighted
    loudness on the test material (drum and bass, sustained chord) that the loudness test holds
    within 1 dB. Builds processors: call with the user folders isolated. */
void presetTable();
} // namespace bench
