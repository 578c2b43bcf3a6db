#pragma once

#include "tools/render/HostedPlugin.h"

namespace vahost
{
/** How long a stress run lasts and where its random choices start. */
struct StressSettings
{
    juce::int64 seed = 1;
    int rounds = 1;       ///< whole rounds to run
    double seconds = 0.0; ///< above 0: whole rounds until this many seconds have passed (at least one)
};

/** The sample rates and block sizes every round covers. */
constexpr double stressRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };
constexpr int stressBlockSizes[] = { 1, 7, 64, 512, 4096 };

/** Drives the hosted plug-in as a host under load would, and checks its output.

    A round visits every rate of stressRates in mono and in stereo, in a random order, on the
    same instance: each visit releases the plug-in and prepares it again (rate, layout and a
    prepared size of 16384, 4096, 512 or 64 in turn), then
    - processes blocks of random sizes among 0, those of stressBlockSizes and the prepared size
      (never above it), with every parameter written every block (numbers to random values, now
      and then to an end of the range; switches and choices flip now and then), a random mix of
      sine and noise up to +12 dBFS, and the state saved and later restored between blocks;
      every output sample must be finite, and the parameter values after a restore (as the
      plug-in's own value texts) must be those saved, as must the state saved again at once;
    - feeds a loud burst, then 1.5 s of silence; every output sample of the silence must be 0
      or at least FLT_MIN in magnitude (no denormals);
    - in each mode (live off, live on) prepares again with the dry path alone audible (mix 0,
      unity gains, match, bypass and delta off), sends an impulse and checks that it comes out
      unchanged, delayed by exactly the latency the plug-in reports.

    Every process call, through JUCE's VST3 hosting and the plug-in's VST3 wrapper down to the
    plug-in's processBlock, must allocate nothing (counted by the test suite's allocation
    counter, linked into this program). Locks are not checked here: JUCE's two VST3 wrappers
    take some in every call (MIDI event lists, the processor's callback lock, parameter
    listeners); the plug-in's own processBlock is checked for them in va_tests.

    Blocks never exceed the prepared size: VST3 does not allow it, and JUCE's VST3 wrapper
    copies every block into a scratch buffer sized at preparation.

    On success the summary says what was covered and the latencies measured; a violation
    stops the run with one line naming the check, rate, layout, block size and parameters.
    Allocates; message thread. */
Outcome runStress (HostedPlugin& plugin, const StressSettings& settings, juce::String& summary);
} // namespace vahost
