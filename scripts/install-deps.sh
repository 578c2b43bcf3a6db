#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root
# (lilv-utils and serdi: the LV2 tools that the tests read the LV2 bundle with;
# jalv and jackd2: the LV2 reference host, which the tests run on a dummy JACK server;
# liblilv-dev and lv2-dev: the tests' own small LV2 host, which also opens the plug-in's
# window and clicks in it; libasound2-dev and libjack-jackd2-dev: the standalone app's audio
# devices, and the JACK client of its test; dpkg-dev and lintian: scripts/package.sh builds
# and checks the .deb).
# Idempotent: quick and quiet when everything is already in place.
#
# JUCE 8 is not in Debian 12. Debian's JUCE 8 packages from the next release are
# downloaded through a private apt configuration (the system's apt state is never
# touched and no package from the next release is installed system-wide), checked
# by apt against the signed index, and unpacked into third_party/juce8/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
juce_dir="$root/third_party/juce8"
juce_version_pref="8.0.6+ds-2"

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libflac-dev libvorbis-dev libogg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils locales
  clang libclang-rt-14-dev
  lilv-utils serdi jalv jackd2
  liblilv-dev lv2-dev
  libasound2-dev libjack-jackd2-dev
  dpkg-dev lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake_dir_of() { ls -d "$juce_dir"/usr/lib/*/cmake/JUCE-8.0.* 2>/dev/null | sort -V | tail -n 1; }

if [ -z "$(cmake_dir_of)" ] || [ ! -f "$juce_dir/.complete" ]; then
  echo "install-deps: fetching Debian's JUCE 8 packages" >&2
  work="$root/third_party/.apt-juce8"
  rm -rf "$work" "$juce_dir"
  mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/debs" "$juce_dir"

  # The mirror the machine already uses, read from its own apt sources.
  mirror=""
  for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [ -f "$f" ] || continue
    mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; ++i) if ($i !~ /security/) { print $i; exit } }
                  /^deb / && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /:\/\//) { print $i; exit } }' "$f" | head -n 1)
    [ -n "$mirror" ] && break
  done
  [ -n "$mirror" ] || { echo "install-deps: no Debian mirror found in the apt sources" >&2; exit 1; }

  cat > "$work/sources.list" <<SRC
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main
SRC
  apt_opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
            -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::archives=$work/archives"
            -o "Dir::Cache::pkgcache=$work/pkgcache.bin" -o "Dir::Cache::srcpkgcache=$work/srcpkgcache.bin"
            -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
  apt-get "${apt_opts[@]}" update -qq >/dev/null

  pick_version() {
    local pkg=$1 versions
    versions=$(apt-cache "${apt_opts[@]}" madison "$pkg" | awk -F'|' '{gsub(/ /, "", $2); print $2}')
    if grep -qx "$juce_version_pref" <<<"$versions"; then echo "$juce_version_pref"; return; fi
    grep -E '^8\.0\.' <<<"$versions" | sort -V | tail -n 1
  }
  ver=$(pick_version juce-modules-source)
  [ -n "$ver" ] || { echo "install-deps: no JUCE 8.0.x package offered" >&2; exit 1; }
  echo "install-deps: using JUCE packages version $ver" >&2
  (cd "$work/debs" && apt-get "${apt_opts[@]}" download -qq \
      "juce-modules-source=$ver" "juce-modules-source-data=$ver" >/dev/null)
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$juce_dir"; done

  # Re-point the package's absolute /usr paths at the unpacked tree.
  grep -rl '"/usr/' "$juce_dir/usr/lib" --include='*.cmake' | while read -r f; do
    sed -i "s#\"/usr/#\"$juce_dir/usr/#g" "$f"
  done
  echo "$ver" > "$juce_dir/.complete"
  rm -rf "$work"
fi
