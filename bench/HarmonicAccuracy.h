#pragma once

/** Prints how exactly harmonics set by hand come out: the level error of each harmonic asked
    at -20 dB on every curve, for a low, a middle and a high note across the table's amplitudes;
    a sweep of 30 input levels; and how smoothly the added signal follows a fading note. */
void printHarmonicAccuracy();
