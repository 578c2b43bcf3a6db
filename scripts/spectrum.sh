#!/usr/bin/env bash
# Builds va_bench and draws docs/aliasing-spectrum.png: the output spectrum of a 5 kHz sine
# at drive 100 % for the plain curve at 1x, live mode and the oversampled engine, overlaid.
# No display is needed: the picture is drawn straight into an image.
# Usage: scripts/spectrum.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    bash "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target va_bench -j"$(nproc)"

"$build/bench/va_bench" spectrum --png "$root/docs/aliasing-spectrum.png"
