#!/usr/bin/env bash
# Builds everything and runs the whole test suite, stage by stage. Run as root on
# Debian 12 (it installs what it needs first). Usage: scripts/test.sh [build-folder]
#
#   plain  Release build of everything (build/): the VST3 and LV2 bundles, va-render
#          with VST3 and LV2 hosting, the standalone app; every test: unit, GUI,
#          end-to-end through the built bundles and va-render, the LV2 bundle read by
#          the lilv tools (lv2ls, lv2info) and serdi and run by jalv on a dummy JACK
#          server, the app on a dummy JACK server, and the Debian package (built by
#          the PackageBuild fixture with scripts/package.sh into build/dist/).
#   asan   AddressSanitizer + UndefinedBehaviorSanitizer (+ LeakSanitizer) build
#          (build-asan/) of both test programs, the VST3 bundle and va-render
#          (without LV2, which runs the same processor code); every test again.
#   tsan   ThreadSanitizer build (build-tsan/) of va_tests; the tests that run the
#          audio thread against the message thread (names containing "Concurrent").
#   fuzz   clang + libFuzzer build (build-fuzz/); every fuzzer in fuzz/ runs for
#          VA_FUZZ_SECONDS (default 60) from its seed corpus in fuzz/corpus/.
#
# Environment:
#   VA_TEST_STAGES   the stages to run, in order (default "plain asan tsan fuzz");
#                    for a quick local run: VA_TEST_STAGES=plain scripts/test.sh
#   VA_FUZZ_SECONDS  seconds per fuzzer in the fuzz stage (default 60)
#   VA_FUZZ_SEED     libFuzzer's random seed (default 1, so that a CI run repeats the
#                    same inputs; pick others, or longer runs, to explore further)
# CI runs every stage with the defaults. A failing stage stops the script. Only the
# plain stage builds the LV2 bundle and LV2 hosting, the app and the package
# (VA_BUILD_LV2=OFF and VA_BUILD_STANDALONE=OFF elsewhere). The
# sanitizer and fuzzer builds are RelWithDebInfo, which cmake/Sanitizers.cmake
# turns into -O1 with line tables; each stage reports its wall and CPU time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
jobs="$(nproc)"
stages="${VA_TEST_STAGES:-plain asan tsan fuzz}"
fuzz_seconds="${VA_FUZZ_SECONDS:-60}"
fuzz_seed="${VA_FUZZ_SEED:-1}"

banner() {
  printf '\n==== %s ====\n' "$*"
}

# CPU seconds used so far by this script's finished child processes.
cpu_seconds() {
  awk -v tck="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / tck }' "/proc/$$/stat"
}

# ctest under a private X server: GUI tests may open real windows.
run_ctest() {
  local folder=$1
  shift
  (cd "$folder" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$jobs" "$@")
}

stage_plain() {
  banner "plain: Release build, all tests"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j"$jobs"
  run_ctest "$build" --timeout 600
}

stage_asan() {
  banner "asan: AddressSanitizer + UBSan build, all tests"
  local folder="$build-asan"
  cmake -S "$root" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVA_SANITIZE=address -DVA_BUILD_BENCH=OFF \
        -DVA_BUILD_LV2=OFF -DVA_BUILD_STANDALONE=OFF
  cmake --build "$folder" -j"$jobs" --target va_tests va_host_tests
  # va-render and the bundle it loads inherit these in the end-to-end tests.
  ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:halt_on_error=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/sanitizers/ubsan.supp" \
    run_ctest "$folder" --timeout 900
}

stage_tsan() {
  banner "tsan: ThreadSanitizer build, concurrent tests"
  local folder="$build-tsan"
  cmake -S "$root" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVA_SANITIZE=thread -DVA_BUILD_BENCH=OFF \
        -DVA_BUILD_TOOLS=OFF -DVA_BUILD_LV2=OFF -DVA_BUILD_STANDALONE=OFF
  cmake --build "$folder" -j"$jobs" --target va_tests
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    run_ctest "$folder" -R Concurrent --no-tests=error --timeout 600
}

stage_fuzz() {
  banner "fuzz: libFuzzer, ${fuzz_seconds} s per target"
  local folder="$build-fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVA_BUILD_FUZZERS=ON \
        -DVA_BUILD_TESTS=OFF -DVA_BUILD_TOOLS=OFF -DVA_BUILD_BENCH=OFF -DVA_BUILD_LV2=OFF \
        -DVA_BUILD_STANDALONE=OFF
  cmake --build "$folder" -j"$jobs" --target va_fuzzers

  # New inputs go to a scratch corpus in the build folder, never into the
  # repository's seeds; crashes are kept in build-fuzz/artifacts/.
  local scratch="$folder/corpus-scratch"
  rm -rf "$scratch"
  mkdir -p "$folder/artifacts"
  local seeds name dict
  for seeds in "$root"/fuzz/corpus/*/; do
    name="$(basename "$seeds")"
    dict="$root/fuzz/dict/${name%%_*}.dict"
    banner "fuzz_$name"
    mkdir -p "$scratch/$name"
    ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/sanitizers/ubsan.supp" \
      "$folder/fuzz/fuzz_$name" -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$folder/artifacts/$name-" \
        $( [ -f "$dict" ] && echo "-dict=$dict" ) "$scratch/$name" "$seeds"
  done
}

bash "$root/scripts/install-deps.sh"

for stage in $stages; do
  case "$stage" in
    plain|asan|tsan|fuzz) ;;
    *) echo "test.sh: unknown stage '$stage' (plain, asan, tsan, fuzz)" >&2; exit 2 ;;
  esac
  started=$SECONDS
  cpu_started=$(cpu_seconds)
  "stage_$stage"
  banner "$stage passed in $((SECONDS - started)) s (CPU $(( $(cpu_seconds) - cpu_started )) s)"
done
