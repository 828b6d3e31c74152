#!/usr/bin/env bash
# One entry point for a fresh Debian machine: each command installs what it needs first.
# `bash run.sh` alone lists the commands.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

usage() {
  cat <<'EOF'
usage: bash run.sh COMMAND
  demo             play an editing session on a built-in clip: region file, video, contact sheet
  test             build every tree and run every test (native, sanitizers, Wine, fuzz)
  test-windows     build VLPTV.auf and run its tests under Wine (on a kernel without 32-bit
                   programs, through qemu-i386 in a private namespace), nothing skipped
  build            build only (build/native, build/win32)
  package          build/win32/VLPTV-<version>.zip: the DLL and its readmes
  bench            time the per-frame work beside its references (three runs), render's
                   conversion of a box to the host's scale and back beside memcpy, vlptv render
                   beside ffmpeg re-encoding the same clip, outputs put in place and synced,
                   the tracking engine, vlptv track whole beside a bare CSRT tracker with its
                   peak memory, the face detectors of --faces (cost, recall, false detections)
                   and --faces beside the cascades alone, and what vlptv track covers and flags
                   on the clips made from real photographs (not part of the tests)
  session [NAME]   run the editing sessions matching NAME under Wine with VLPTV.auf
  fuzz [SECONDS]   run each fuzz target for SECONDS (60) under the sanitizers
  fuzz-long [HOURS]
                   run every fuzz target on all cores for HOURS (1), each in
                   build/fuzz-long/<target>; print executions, coverage and findings
EOF
}

# Wine runs the cross-built programs quietly, with no desktop and no Mono/Gecko prompts.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wineprefix}

setup() { bash .ci/setup; }

# Whether this machine's kernel runs 32-bit programs, as 32-bit Wine needs: some kernels are
# built without it, and then every Wine program fails with "Exec format error".
runs_32bit() { wine --version >/dev/null 2>&1; }

# Runs a command that starts Wine programs: as it is where the kernel runs 32-bit programs;
# elsewhere inside a private namespace where qemu-i386 (user-mode emulation, fetched once into
# build/qemu) runs them. Fails, saying why, where neither can be had.
with_wine() {
  if runs_32bit; then
    "$@"
  else
    echo "NOTE: this kernel runs no 32-bit programs: Wine runs under qemu-i386 (user-mode" \
      "emulation) in a private namespace"
    bash tests/wine/with_emulator.sh build/qemu "$@"
  fi
}

# Makes the Wine prefix once and keeps one wineserver up for a minute after its last client,
# so that programs started side by side do not race to create either; then runs the command.
# Used through with_wine.
wine_ready() {
  mkdir -p "$WINEPREFIX"
  wineserver -p60 || true # one already serving this prefix will do
  wineboot -i >/dev/null 2>&1 || { echo "run.sh: wineboot could not make $WINEPREFIX" >&2; return 1; }
  "$@"
}

# The Windows half: the DLL's exports and package, its load under Wine, the editing sessions
# under Wine and their digests against the native build's (build/native must be built). None
# is skipped: a machine that can run Wine in neither way fails here.
test_windows() {
  with_wine bash run.sh __wine-ready ctest --test-dir build/win32 --output-on-failure \
    --no-tests=error -j "$jobs"
}

# Configures and builds the tree build/TREE, warnings as errors:
#   native    the plug-in's tests, vlptv and its tests, the benchmarks
#   sanitize  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      the vlptv tool alone under ThreadSanitizer; its one test renders a clip
#   win32     VLPTV.auf and the programs that test it under Wine, with mingw-w64
#   fuzz      the libFuzzer targets, with clang
# Their debug information is line tables only (-g1): backtraces, sanitizer reports and perf keep
# file and line, and the compiler's time is nearly halved (full -g doubles it on the template-heavy
# files). (The sanitizers' tree stays unoptimised: at -O1 GCC 12 warns falsely of uninitialised
# values inside std::regex and std::function under AddressSanitizer.) A tree of your own for a
# debugger: plain cmake, as it comes.
# TARGET builds one target only (tsan needs the vlptv program alone).
build() {
  local tree=$1 target=${2:-} env=() options lines=-g1
  case $tree in
    native) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG") ;;
    sanitize) options=(-DCMAKE_BUILD_TYPE=Debug -DVLPTV_SANITIZE=ON "-DCMAKE_CXX_FLAGS_DEBUG=$lines") ;;
    tsan) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLPTV_TSAN=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG") ;;
    win32) options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake) ;;
    fuzz) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLPTV_FUZZ=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG") env=(CXX=clang++) ;;
    *) echo "run.sh: no build tree $tree" >&2; return 2 ;;
  esac
  env "${env[@]}" cmake -S . -B "build/$tree" -G Ninja -DVLPTV_WERROR=ON "${options[@]}" >/dev/null
  cmake --build "build/$tree" -j "$jobs" ${target:+--target "$target"}
}

# The libFuzzer targets the fuzz tree built (every fuzz_*), each run from its committed seeds
# in tests/fuzz/corpus/<name>.
fuzz_targets() {
  local f
  for f in build/fuzz/bin/fuzz_*; do
    basename "$f" | sed 's/^fuzz_//'
  done
}

# Runs every fuzz target for the given seconds from the committed seeds, side by side, with a
# fixed seed. A crash, a sanitizer report or a broken rule stops the run with the fuzzer's
# report and the input that caused it.
fuzz() {
  local seconds=$1 failed=0 pids=() targets t i
  build fuzz
  mapfile -t targets < <(fuzz_targets)
  for t in "${targets[@]}"; do
    rm -rf "build/fuzz/corpus-$t" "build/fuzz/found-$t"
    mkdir -p "build/fuzz/corpus-$t" "build/fuzz/found-$t"
    build/fuzz/bin/fuzz_$t -seed=1 -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/found-$t/" "build/fuzz/corpus-$t" "tests/fuzz/corpus/$t" \
      >"build/fuzz/$t.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzz_$t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz/$t.log" | sed -E 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+//')," \
        "$(grep -E 'stat::number_of_executed_units' "build/fuzz/$t.log" | awk '{print $2}')" \
        "executions in ${seconds} s"
    else
      failed=1
      echo "FAIL: fuzz_$t"
      grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED)|NEW_FUNC' "build/fuzz/$t.log" | tail -60
      for f in "build/fuzz/found-$t"/*; do
        [ -e "$f" ] || continue
        echo "input that failed ($f; replay: build/fuzz/bin/fuzz_$t $f):"
        od -A d -t x1 "$f" | head -64
      done
    fi
  done
  return $failed
}

# Runs every fuzz target for the given hours, side by side on all cores (each target forks its
# share of them), each in build/fuzz-long/<name>/: its corpus (kept from run to run and grown
# from the committed seeds), its findings (every crash, timeout and broken rule; the run goes
# on after them) and its log. Prints per target the executions, the coverage and the findings;
# fails when there are findings.
fuzz_long() {
  local hours=$1 seconds cores workers pids=() targets t i dir status line failed=0
  seconds=$(awk -v h="$hours" 'BEGIN { s = int(h * 3600); if (s < 1) exit 1; print s }') ||
    { echo "fuzz-long: HOURS must be a positive number, not \"$hours\"" >&2; return 2; }
  build fuzz
  mapfile -t targets < <(fuzz_targets)
  # The cores shared out: each target gets nproc / targets of them, the first nproc % targets
  # one more, and every target at least one.
  cores=$(nproc)
  echo "fuzz-long: ${#targets[@]} targets on $cores cores for $seconds s, in build/fuzz-long/"
  for i in "${!targets[@]}"; do
    t=${targets[$i]}
    workers=$(( cores / ${#targets[@]} + (i < cores % ${#targets[@]} ? 1 : 0) ))
    [ "$workers" -ge 1 ] || workers=1
    dir=build/fuzz-long/$t
    mkdir -p "$dir/corpus" "$dir/findings"
    echo "  fuzz_$t: $workers processes"
    build/fuzz/bin/fuzz_$t -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=30 -artifact_prefix="$dir/findings/" \
      "$dir/corpus" "tests/fuzz/corpus/$t" >"$dir/log" 2>&1 &
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    t=${targets[$i]}
    dir=build/fuzz-long/$t
    wait "${pids[$i]}" && status=ok || status="exit status $?"
    # The fork mode's last line: "#<executions>: cov: <c> ft: <f> corp: <n> exec/s <e> ...".
    line=$(grep -E '^#[0-9]+: cov:' "$dir/log" | tail -1 || true)
    if [ -z "$line" ]; then
      echo "fuzz_$t: no progress reported ($status); the end of $dir/log:"
      tail -20 "$dir/log"
    else
      echo "$line" | awk -v t="$t" -v s="$status" -v secs="$seconds" '{
        sub(/^#/, "", $1); sub(/:$/, "", $1);
        printf "fuzz_%s: %s executions (%d/s), coverage %s edges and %s features, %s inputs in the corpus, crashes/timeouts/out of memory %s (%s)\n",
          t, $1, $1 / secs, $3, $5, $7, $11, s }'
    fi
    if compgen -G "$dir/findings/*" >/dev/null; then
      failed=1
      echo "  findings (replay: build/fuzz/bin/fuzz_$t <file>):"
      ls -1 "$dir/findings" | sed "s|^|    $dir/findings/|"
    else
      echo "  no findings"
    fi
  done
  return $failed
}

case "${1:-}" in
  demo)
    setup
    build native
    echo
    build/native/bin/vlptv demo --out build/demo
    echo
    echo "The contact sheet build/demo/preview.png shows four frames, one per row: the original,"
    echo "the editing view (the region's outline and its effects) and the saved result."
    ;;
  test)
    setup
    build native
    build sanitize
    build tsan vlptv
    build win32
    # The exhaustive colour proof (label long) and the tracker on whole clips (label clips) run
    # once, here, not again under the sanitizers.
    ctest --test-dir build/native --output-on-failure -j "$jobs"
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE 'long|clips'
    ctest --test-dir build/tsan --output-on-failure
    test_windows
    fuzz 60
    ;;
  test-windows)
    setup
    build native
    build win32
    test_windows
    ;;
  __wine-ready)
    # run.sh's own step inside with_wine: the prefix and the server, then the command.
    shift
    wine_ready "$@"
    ;;
  fuzz)
    setup
    fuzz "${2:-60}"
    ;;
  fuzz-long)
    setup
    fuzz_long "${2:-1}"
    ;;
  bench)
    setup
    build native
    # Three runs of five repetitions each, interleaved at random so that a change of load falls
    # on the cases and their references alike; the ratios are given as the range over the runs.
    reports=()
    for run in 1 2 3; do
      build/native/bin/bench_proc --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="build/bench-$run.json" --benchmark_out_format=json >/dev/null
      reports+=("build/bench-$run.json")
    done
    python3 bench/ratios.py "${reports[@]}"
    echo
    # Render's conversion of a 400x300 box to the host's scale and back, beside memcpy.
    build/native/bin/bench_pixels --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    echo
    python3 bench/render_vs_ffmpeg.py build/native/bin/vlptv build/bench-render 3
    echo
    python3 bench/render_objects.py build/native/bin/vlptv build/bench-render 3
    echo
    # Outputs put in place, synced to the disk: a table saved, a set of pictures replaced (-y).
    build/native/bin/bench_outputs --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
    echo
    # The tracking engine (the pieces left out one at a time run by hand: --benchmark_filter=without),
    # then the whole vlptv track command beside a bare CSRT tracker.
    build/native/bin/bench_track --benchmark_filter='-(without:[1-9]|Bare)' \
      --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
    echo
    python3 bench/track_speed.py build/native/bin build/bench-track 3
    echo
    # vlptv track --faces's detectors one frame at a time (cost, recall, false detections), and
    # the people tracker with them beside it with the cascades alone, on 4 threads.
    build/native/bin/bench_people --benchmark_filter='Detector_|People(Cascades)?_1280x720/3/4'
    echo
    # What vlptv track covers and flags on the fixtures made from real photographs.
    build/native/bin/track_signals real
    ;;
  session)
    setup
    build win32
    with_wine bash run.sh __wine-ready wine build/win32/bin/sessions.exe --gtest_filter="*${2:-}*"
    ;;
  package)
    setup
    build win32
    cmake --build build/win32 --target package
    ;;
  build)
    setup
    build native
    build win32
    ;;
  help | -h | --help)
    usage
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
