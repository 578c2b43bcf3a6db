#!/usr/bin/env bash
# Measures what Linux hosts from Debian 12's archive do with the plug-in's two formats:
# Ardour 7 (headless, through ardour7-lua and ardour7-export), Audacity 3.2 (under Xvfb, through its
# scripting pipe), jalv (on a dummy JACK server), each against va-render, the project's own host.
#
# A manual measurement tool, not part of CI. Run as root on Debian 12:
#   bash scripts/hosts/measure-hosts.sh [BUILD_DIR]        (default: build)
# It installs what it needs with apt-get, copies the bundles and va-render from BUILD_DIR into a
# temporary folder and works only there: HOME, XDG_CONFIG_HOME, LV2_PATH and VST3_PATH point into
# it, nothing goes into the system's plug-in folders. It takes about 8 minutes once the packages
# are installed (the first apt-get run downloads about 150 MB), mostly waiting: the Ardour part
# about 3 minutes (it records 1.5 s in real time; each session load or export takes a few seconds,
# a stalled export 60 s more), the Audacity part up to 4.5 minutes (up to four starts of 35 s and
# its commands), jalv 15 s. Figures go to standard output; the temporary folder is kept for inspection (its path is
# printed at the end).
# Known gap: in unattended runs of this script on the build machine Audacity never answered on its
# scripting pipes (four starts, each given 35 s), although the same configuration and commands
# answered when Audacity was started by hand a second time on the same config (the figures in
# the host table come from those hand-started runs); the Ardour exports sometimes stall on the
# first try (ardour7-export waits at 0 %), which the retry below covers.
# VA_HOSTS_PARTS="ardour audacity jalv" (the default) chooses the hosts;
# VA_HOSTS_SKIP_APT=1 skips apt-get.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
lv2_src="$build/plugin/VASaturator_artefacts/Release/LV2/VA Saturator.lv2"
vst3_src="$build/plugin/VASaturator_artefacts/Release/VST3/VA Saturator.vst3"
render_src="$build/tools/va-render_artefacts/Release/va-render"
uri="https://veltro.audio/plugins/va-saturator"

for f in "$lv2_src" "$vst3_src" "$render_src"; do
    [ -e "$f" ] || { echo "missing: $f (build first)"; exit 2; }
done

if [ "${VA_HOSTS_SKIP_APT:-0}" != 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends ardour audacity jalv jackd2 xvfb x11-utils xdotool \
        python3-numpy lilv-utils > /dev/null
fi

work="$(mktemp -d /tmp/va-hosts.XXXXXX)"
mkdir -p "$work/home/.config" "$work/lv2" "$work/vst3" "$work/bin"
cp -R "$lv2_src" "$work/lv2/"
cp -R "$vst3_src" "$work/vst3/"
cp "$render_src" "$work/bin/va-render"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" LV2_PATH="$work/lv2" VST3_PATH="$work/vst3"
export VA_HOSTS_DIR="$here"
lv2="$work/lv2/VA Saturator.lv2"
vst3="$work/vst3/VA Saturator.vst3"
render="$work/bin/va-render"
wav() { /usr/bin/python3 "$here/wavtool.py" "$@"; }
quiet() { grep -v -E '^(MIDI Clock|MTC)|Butler|functor|midi-audition|Reasonable Synth|Exporting Audio|^\* (Writing|Done)|no trash collector' || true; }
section() { printf '\n=== %s\n' "$*"; }
# ardour7-export of a session snapshot to a 32-bit float WAV of the master bus (session range).
export_session() {
    local out="$1" dir="$2" snapshot="$3" try
    for try in 1 2; do
        timeout 60 ardour7-export -b float -o "$out" "$dir" "$snapshot" < /dev/null 2>&1 | quiet
        [ "${PIPESTATUS[0]}" = 0 ] && return 0
        echo "ardour7-export of $snapshot did not finish (try $try)"
    done
}
want() { [[ " ${VA_HOSTS_PARTS:-ardour audacity jalv} " == *" $1 "* ]]; }
cd "$work"

section "bundles under test"
stat -c "%y %s %n" "$lv2_src/libVA Saturator.so" "$vst3_src/Contents/x86_64-linux/VA Saturator.so" "$render_src"
md5sum "$lv2/libVA Saturator.so" "$vst3/Contents/x86_64-linux/VA Saturator.so" | sed "s|$work/||"

# ---------------------------------------------------------------- Ardour 7
if want ardour; then
section "Ardour: session with one stereo track (a take recorded from the dummy backend)"
ardour7-lua "$here/ardour-record.lua" "$work/sess" sat 1.5 2>&1 | quiet
take_l=$(ls "$work"/sess/interchange/*/audiofiles/*%L.wav)
take_r=$(ls "$work"/sess/interchange/*/audiofiles/*%R.wav)
frames=$(wav info "$take_l" | sed 's/frames=\([0-9]*\).*/\1/')
# The test signal replaces the take (Ardour's Lua cannot import headless); the region's 64-sample
# default fades are switched off, and silence surrounds the tones anyway.
wav make in.wav "$frames"
wav split in.wav "$take_l" "$take_r"
sed -i 's/fade-in-active="1" fade-out-active="1"/fade-in-active="0" fade-out-active="0"/g' "$work/sess/sat.ardour"
rm -rf "$work"/sess/peaks/*
export_session "$work/ardour-dry.wav" "$work/sess" sat
echo "dry export (no plug-in) vs the input: $(wav compare in.wav ardour-dry.wav)"

section "Ardour: plug-in discovery"
# Ardour's headless session reads VST3 plug-ins from its scan cache only: the scanner that the
# GUI runs on a rescan fills it.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$vst3"
vst3_id=$(grep -o 'uid="[0-9A-F]*"' "$XDG_CACHE_HOME"/ardour7/vst/*.v3i | head -1 | cut -d'"' -f2)
echo "VST3 class ID in Ardour's scan cache: $vst3_id"

for format in lv2 vst3; do
    id=$([ $format = lv2 ] && echo "$uri" || echo "$vst3_id")
    section "Ardour $format: insert, set drive 60 % and Warm, save"
    cp -R "$work/sess" "$work/sess-$format"
    ardour7-lua "$here/ardour-insert.lua" "$work/sess-$format" sat $format "$id" set 2>&1 | quiet
    export_session "$work/ardour-$format-set.wav" "$work/sess-$format" set
    section "Ardour $format: reopen the saved session, read the controls back, bypass, save"
    ardour7-lua "$here/ardour-reopen.lua" "$work/sess-$format" set $format bypassed 2>&1 | quiet
    export_session "$work/ardour-$format-bypassed.wav" "$work/sess-$format" bypassed
    section "Ardour $format: plug-in inserted, nothing set"
    cp -R "$work/sess" "$work/sess-$format-default"
    ardour7-lua "$here/ardour-insert.lua" "$work/sess-$format-default" sat $format "$id" default default 2>&1 \
        | quiet | grep -E 'latency' || true
    export_session "$work/ardour-$format-default.wav" "$work/sess-$format-default" default
done

else
    wav make in.wav 65536
fi

# ---------------------------------------------------------------- va-render (the reference)
section "va-render references (both formats)"
for format in lv2 vst3; do
    plugin=$([ $format = lv2 ] && echo "$lv2" || echo "$vst3")
    for block in 256 1024 8192; do
        "$render" --plugin "$plugin" --in in.wav --block $block --compensate --out ref-$format-set-b$block.wav \
            --set drive=60 --set shape=Warm
        "$render" --plugin "$plugin" --in in.wav --block $block --out ref-$format-default-b$block.wav
        "$render" --plugin "$plugin" --in in.wav --block $block --compensate --out ref-$format-default-comp-b$block.wav
    done
done
# Ardour's export runs the plug-in in 1024-sample cycles whose boundaries fall 317 samples into
# the session and every 1024 samples after (found by search: 317 = 256 + 61); va-render runs its
# blocks from the file's start, so 707 samples of silence in front line its blocks up with Ardour's.
wav pad in.wav in-pad707.wav 707
for format in lv2 vst3; do
    plugin=$([ $format = lv2 ] && echo "$lv2" || echo "$vst3")
    "$render" --plugin "$plugin" --in in-pad707.wav --block 1024 --compensate --out pad.wav --set drive=60 --set shape=Warm
    wav trim pad.wav ref-$format-set-ardour-blocks.wav 707
    "$render" --plugin "$plugin" --in in-pad707.wav --block 1024 --compensate --out pad.wav
    wav trim pad.wav ref-$format-default-ardour-blocks.wav 707
done
echo "LV2 vs VST3 in va-render, drive 60 Warm, block 1024: $(wav compare ref-vst3-set-b1024.wav ref-lv2-set-b1024.wav 0)"
echo "va-render block 256 vs block 1024 (same format, same settings): $(wav compare ref-vst3-set-b1024.wav ref-vst3-set-b256.wav 0)"
echo "  largest difference per 0.1 s: $(wav profile ref-vst3-set-b1024.wav ref-vst3-set-b256.wav)"

if want ardour; then
section "Ardour renders against va-render"
echo "Ardour LV2 vs Ardour VST3 (drive 60 Warm): $(wav compare ardour-vst3-set.wav ardour-lv2-set.wav)"
for format in lv2 vst3; do
    echo "Ardour $format (drive 60 Warm) vs va-render compensated, block 1024: $(wav compare ref-$format-set-b1024.wav ardour-$format-set.wav)"
    echo "  largest difference per 0.1 s: $(wav profile ref-$format-set-b1024.wav ardour-$format-set.wav)"
    echo "Ardour $format (drive 60 Warm) vs va-render compensated, blocks as Ardour's: $(wav compare ref-$format-set-ardour-blocks.wav ardour-$format-set.wav)"
    echo "Ardour $format (defaults) vs va-render compensated, blocks as Ardour's: $(wav compare ref-$format-default-ardour-blocks.wav ardour-$format-default.wav)"
    echo "Ardour $format (defaults) vs va-render compensated, block 1024: $(wav compare ref-$format-default-comp-b1024.wav ardour-$format-default.wav)"
    echo "Ardour $format bypassed vs the input: $(wav compare in.wav ardour-$format-bypassed.wav)"
done

fi

# ---------------------------------------------------------------- Audacity 3.2
if want audacity; then
section "Audacity: LV2 under Xvfb through mod-script-pipe"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
sleep 2
mkdir -p "$XDG_CONFIG_HOME/audacity" "$work/audacity-tmp"
module=/usr/lib/audacity/modules/mod-script-pipe.so
# mod-script-pipe is enabled only if its path and its file time match what the config holds;
# PrefsVersion and Version keep Audacity from resetting the file; no splash or welcome dialog.
cat > "$XDG_CONFIG_HOME/audacity/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[GUI]
ShowSplashScreen=0
[Directories]
TempDir=$work/audacity-tmp
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
[FileFormats]
ExportFormat_SF1=65542
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
EOF
pipes="/tmp/audacity_script_pipe.to.$(id -u) /tmp/audacity_script_pipe.from.$(id -u)"
start_audacity() {
    # Pipes left by an earlier Audacity that was killed keep a new one from answering.
    rm -f $pipes
    DISPLAY="$display" audacity < /dev/null > "$work/audacity-$1.log" 2>&1 &
    audacity_pid=$!
}
stop_audacity() {
    kill "$audacity_pid" 2> /dev/null
    wait "$audacity_pid" 2> /dev/null
    rm -rf "$work"/audacity-tmp/*
    sed -i '/^\[ActiveProjects\]/,/^1=/d' "$XDG_CONFIG_HOME/audacity/audacity.cfg"
}
pipe() { timeout 60 /usr/bin/python3 "$here/audacity_pipe.py" "$@"; }
# A start on a config file that Audacity has not written itself yet does not answer on the pipes
# (seen: its pipe thread waits in open() on a pipe that no client reaches; the welcome dialog
# shows); Audacity rewrites the file meanwhile. So: start, ask for help on one command, and if
# that gets no answer within 20 s, stop and start again (at most four starts). ShowSplashScreen
# is set again each time because the rewrite can drop it.
answered=no
for start in 1 2 3 4; do
    start_audacity $start
    sleep 15
    if timeout 20 /usr/bin/python3 "$here/audacity_pipe.py" 'Help: Command=Import2' > /dev/null; then
        answered=yes; echo "Audacity answers on the pipes after start $start"; break
    fi
    stop_audacity
    grep -q '^ShowSplashScreen=0' "$XDG_CONFIG_HOME/audacity/audacity.cfg" \
        || printf '[GUI]\nShowSplashScreen=0\n' >> "$XDG_CONFIG_HOME/audacity/audacity.cfg"
done
[ $answered = yes ] || echo "Audacity did not answer on its scripting pipes after four starts"
pipe 'GetInfo: Type=Commands Format=Brief' > audacity-commands.txt
echo "Audacity lists: $(grep -i 'saturator' audacity-commands.txt | sed 's/^ *//')"
grep -A12 -i 'saturator' "$XDG_CONFIG_HOME/audacity/pluginregistry.cfg" | grep -E '^(Path|Name|Vendor|Valid|Enabled|EffectFamily)=' | tr '\n' ' '
echo
pipe 'Help: Command=VaSaturator' | grep -v '^$'
pipe 'Import2: Filename='"$work"'/in.wav' 'SelectAll:' 'Export2: Filename='"$work"'/audacity-dry.wav NumChannels=2' \
    'VaSaturator:' 'Export2: Filename='"$work"'/audacity-default.wav NumChannels=2' \
    'RemoveTracks:' 'Import2: Filename='"$work"'/in.wav' 'SelectAll:' 'VaSaturator: Drive=60 Type=1' \
    'Export2: Filename='"$work"'/audacity-drive60.wav NumChannels=2' | grep -v '^$' | grep -v '^BatchCommand finished: OK'

stop_audacity
echo "Audacity export of the imported input vs the input: $(wav compare in.wav audacity-dry.wav)"
for format in lv2 vst3; do
    for block in 1024 8192; do
        echo "Audacity default render vs va-render $format default, block $block, uncompensated: $(wav compare ref-$format-default-b$block.wav audacity-default.wav)"
    done
    echo "Audacity default render vs va-render $format default, block 8192, compensated: $(wav compare ref-$format-default-comp-b8192.wav audacity-default.wav)"
done
echo "Audacity with 'Drive=60 Type=1' vs its default render: $(wav compare audacity-default.wav audacity-drive60.wav 0)"
kill "$xvfb_pid" 2> /dev/null
wait "$xvfb_pid" 2> /dev/null

fi

# ---------------------------------------------------------------- jalv
if want jalv; then
section "jalv on a dummy JACK server"
export JACK_DEFAULT_SERVER="va-hosts-$$"
jackd --no-realtime --port-max 32 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
sleep 2
( sleep 2; echo controls; sleep 1; echo presets; sleep 1; echo "va_saturator_drive = 60"; sleep 3 ) \
    | timeout 20 jalv -c va_saturator_mix=50 "$uri" > "$work/jalv.out" 2>&1 &
jalv_pid=$!
sleep 4
jack_lsp -l | grep -A2 '^VA Saturator:audio_out_1' | tr '\n\t' '  '
echo
wait "$jalv_pid"
grep -v -E '^va_saturator_h[2-6]' "$work/jalv.out"
kill "$jackd_pid" 2> /dev/null
wait "$jackd_pid" 2> /dev/null

fi

section "done"
echo "files: $work"
