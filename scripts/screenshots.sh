#!/usr/bin/env bash
# Builds va-screenshot and renders the plug-in window, light and dark, into docs/.
# No display is needed: the window is drawn straight into an image.
# Usage: scripts/screenshots.sh [build-folder] [scale]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
scale="${2:-1.0}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    bash "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target va-screenshot -j"$(nproc)"

mkdir -p "$root/docs"
for theme in light dark; do
    "$build/tools/va-screenshot" --scale "$scale" --theme "$theme" --out "$root/docs/screenshot-$theme.png"
done
