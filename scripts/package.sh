#!/usr/bin/env bash
# Builds the Debian package va-saturator: the VST3 and LV2 bundles in the system-wide plug-in
# folders, the standalone app and va-render in /usr/bin, the app's desktop entry and icon, the
# factory presets when the build made them, man pages, copyright and changelog. Run as root on
# Debian 12 (it installs what it needs first and builds what it packages, in Release, in the
# same build/ folder as scripts/run.sh); checks the package with lintian and fails on an error.
#
# Usage: scripts/package.sh [--no-build] [build-folder [output-folder]]
#   build-folder   default build/
#   output-folder  default dist/ (git-ignored); the package is va-saturator_1.8.5_<arch>.deb
#   --no-build     package what the build folder holds, installing and building nothing (the
#                  package tests do this, after the build made every target they depend on)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build_first=1
if [ "${1:-}" = "--no-build" ]; then
  build_first=0
  shift
fi
build="$(realpath -m "${1:-$root/build}")"
dist="$(realpath -m "${2:-$root/dist}")"

# The factory presets, as .vstpreset files; packaged when the folder exists.
presets_dir="$build/presets/vst3"

package=va-saturator
version=1.8.5
maintainer="Veltro Audio <packages@veltro.audio>"
# Libraries the framework opens at run time (dlopen) to make windows; no binary names them,
# so dpkg-shlibdeps cannot see them. Their packages are looked up in the package database.
runtime_libraries=(libX11.so.6 libXext.so.6 libXrandr.so.2 libXinerama.so.1 libXcursor.so.1 libXrender.so.1)

if [ "$build_first" = 1 ]; then
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVA_BUILD_STANDALONE=ON -DVA_BUILD_LV2=ON
  cmake --build "$build" -j"$(nproc)" --target VASaturator_VST3 VASaturator_LV2 va-render VASaturatorApp_Standalone
fi

artefacts="$build/plugin/VASaturator_artefacts/Release"
vst3="$artefacts/VST3/VA Saturator.vst3"
lv2="$artefacts/LV2/VA Saturator.lv2"
render="$build/tools/va-render_artefacts/Release/va-render"
app="$build/standalone/VASaturatorApp_artefacts/Release/Standalone/va-saturator"
for built in "$vst3" "$lv2" "$render" "$app"; do
  [ -e "$built" ] || { echo "package.sh: $built is missing; build it first" >&2; exit 1; }
done

arch="$(dpkg --print-architecture)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/$package"
mkdir -p "$stage/DEBIAN"

# --- the tree ---------------------------------------------------------------------------------
install -d "$stage/usr/bin" "$stage/usr/lib/vst3" "$stage/usr/lib/lv2"
install -m 0755 "$render" "$stage/usr/bin/va-render"
install -m 0755 "$app" "$stage/usr/bin/va-saturator"
cp -R "$vst3" "$stage/usr/lib/vst3/"
cp -R "$lv2" "$stage/usr/lib/lv2/"

if [ -d "$presets_dir" ]; then
  presets_target="$stage/usr/share/vst3/presets/Veltro Audio/VA Saturator"
  install -d "$presets_target"
  find "$presets_dir" -maxdepth 1 -type f -name '*.vstpreset' -exec install -m 0644 {} "$presets_target/" \;
fi

install -D -m 0644 "$root/packaging/va-saturator.desktop" "$stage/usr/share/applications/va-saturator.desktop"
install -D -m 0644 "$root/packaging/va-saturator.svg" "$stage/usr/share/icons/hicolor/scalable/apps/va-saturator.svg"
install -d "$stage/usr/share/man/man1" "$stage/usr/share/doc/$package"
for page in va-render.1 va-saturator.1; do
  gzip -9n < "$root/packaging/$page" > "$stage/usr/share/man/man1/$page.gz"
done
install -m 0644 "$root/packaging/copyright" "$stage/usr/share/doc/$package/copyright"
gzip -9n < "$root/packaging/changelog" > "$stage/usr/share/doc/$package/changelog.Debian.gz"
install -D -m 0644 "$root/packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/$package"

# Plug-in modules are loaded, never run: no executable bit. Everything is stripped of symbols
# and of the compiler's notes (the build tree keeps its own unstripped copies).
find "$stage" -type d -exec chmod 0755 {} +
find "$stage/usr/lib" -type f -exec chmod 0644 {} +
find "$stage/usr/lib" -type f -name '*.so' -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/va-render" "$stage/usr/bin/va-saturator"

# --- Depends: from the binaries' needed libraries, and the libraries opened at run time ---------
mapfile -t binaries < <(find "$stage/usr" -type f \( -name '*.so' -o -path '*/usr/bin/*' \))
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$work/shlibs/debian/control"
shlibs="$(cd "$work/shlibs" && dpkg-shlibdeps -O "${binaries[@]}" 2>"$work/shlibdeps.log")" \
  || { cat "$work/shlibdeps.log" >&2; exit 1; }
depends="${shlibs#shlibs:Depends=}"
for library in "${runtime_libraries[@]}"; do
  # Each reader takes the first match but reads to the end: a reader that stopped early would
  # end the writer with SIGPIPE, which pipefail turns into a failure of the script.
  path="$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64|'"$arch"'/ && path == "" { path = $NF } END { print path }')"
  [ -n "$path" ] || { echo "package.sh: $library is not installed; cannot name its package" >&2; exit 1; }
  owner="$(dpkg-query -S "$(realpath "$path")" 2>/dev/null | awk -F: 'NR == 1 { print $1 }')"
  [ -n "$owner" ] || { echo "package.sh: no package owns $path" >&2; exit 1; }
  case ", $depends," in *", $owner "*|*", $owner,"*) ;; *) depends="$depends, $owner" ;; esac
done

installed_size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Suggests: jackd2
Section: sound
Priority: optional
Homepage: https://veltro.audio
Description: saturation effect as VST3 and LV2 plug-ins and a standalone app
 VA Saturator drives the sound into one of three transfer curves (Soft, Warm,
 Hard), evaluated with antiderivative anti-aliasing at four times the sample
 rate, or at the sample rate with no latency in Live mode. Harmonics 2 to 6 can
 be set by hand; loudness compensation, a tilt equaliser, dry/wet mix, gain
 match, output trim and input and output meters complete it.
 .
 This package installs the VST3 plug-in in /usr/lib/vst3, the LV2 plug-in in
 /usr/lib/lv2, the standalone app va-saturator, which plays an instrument
 through the effect over JACK or ALSA, and va-render, a command-line host that
 renders audio files through the plug-in.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$dist"
deb="$dist/${package}_${version}_${arch}.deb"
rm -f "$deb"
dpkg-deb --build --root-owner-group -Zxz "$stage" "$deb" >/dev/null
echo "package.sh: built $deb"
echo "Depends: $depends"

# --- lintian: errors fail the script; warnings are overridden with reasons or explained --------
lintian_log="$dist/${package}_${version}_${arch}.lintian"
lintian --display-info --show-overrides "$deb" > "$lintian_log" 2>&1 || true
cat "$lintian_log"
if grep -q '^E: ' "$lintian_log"; then
  echo "package.sh: lintian reports errors (see above)" >&2
  exit 1
fi
