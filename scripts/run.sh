#!/usr/bin/env bash
# The main job: builds the plug-in and the command-line host, installs the VST3 bundle
# to ~/.vst3, its factory presets to ~/.vst3/presets/Veltro Audio/VA Saturator/ and the
# LV2 bundle (with its presets inside) to ~/.lv2, and renders audio through the installed
# bundles into out/ (one demo through the LV2, hosted by va-render's LV2 hosting).
# Run as root on Debian 12 (it installs what it needs first).
# Usage: scripts/run.sh [input-audio-file]   (WAV, AIFF, FLAC or Ogg Vorbis)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
out="$root/out"
input="${1:-}"

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target VASaturator_VST3 VASaturator_VST3_Presets VASaturator_LV2 va-render

artefacts="$build/plugin/VASaturator_artefacts/Release"
install_bundle() { # built bundle, folder to install it in
  local target="$2/$(basename "$1")"
  mkdir -p "$2"
  rm -rf "$target"
  cp -R "$1" "$target"
  echo "Installed $target"
}
install_bundle "$artefacts/VST3/VA Saturator.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/VA Saturator.lv2" "$HOME/.lv2"
# The factory presets where VST3 hosts look for a plug-in's presets on Linux; presets of the
# user's own in the same folder stay, the factory files are replaced.
presets="$HOME/.vst3/presets/Veltro Audio/VA Saturator"
mkdir -p "$presets"
cp "$build/presets/vst3/"*.vstpreset "$presets/"
echo "Installed $(ls "$build/presets/vst3/"*.vstpreset | wc -l) factory presets in $presets"
installed="$HOME/.vst3/VA Saturator.vst3"
installed_lv2="$HOME/.lv2/VA Saturator.lv2"

render="$build/tools/va-render_artefacts/Release/va-render"
mkdir -p "$out"

"$render" --plugin "$installed" --info

run() { echo "+ va-render $*"; "$render" --plugin "$installed" "$@"; }

run --signal sine --freq 220 --level -6 --length 4 --compensate --out "$out/sine-soft.wav" --set drive=60
run --signal sine --freq 220 --level -6 --length 4 --compensate --out "$out/sine-warm.wav" --set drive=60 --set shape=Warm
run --signal sine --freq 220 --level -6 --length 4 --compensate --out "$out/sine-hard-live.wav" \
    --set drive=80 --set shape=Hard --set live=on
run --signal sweep --level -6 --length 6 --compensate --out "$out/sweep-warm-bright.wav" \
    --set drive=70 --set shape=Warm --set tone=40 --set gainMatch=on
run --signal sine --freq 110 --level -9 --length 4 --compensate --out "$out/sine-hand-set-harmonics.wav" \
    --set drive=40 --set h2on=on --set h2=-18 --set h3on=on --set h3=-60
run --signal sine --freq 55 --level -12 --length 4 --compensate --out "$out/sine-preset-bass.wav" \
    --preset "$presets/Bass On Small Speakers.vstpreset"

# The same Warm sine through the installed LV2 bundle, its parameters sent as LV2 patch:Set messages.
echo "+ va-render --plugin ~/.lv2/VA Saturator.lv2 ..."
"$render" --plugin "$installed_lv2" --signal sine --freq 220 --level -6 --length 4 --compensate \
    --out "$out/sine-warm-lv2.wav" --set drive=60 --set shape=Warm
if [ -n "$input" ]; then
  name="$(basename "${input%.*}")"
  run --in "$input" --compensate --out "$out/$name-saturated.wav" --set drive=50 --set shape=Warm --set mix=80
fi

echo "Rendered into $out:"
ls -1 "$out"
