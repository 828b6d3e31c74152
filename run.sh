#!/usr/bin/env bash
# One entry point for a fresh Debian machine: each command installs what it needs first.
#   bash run.sh demo    play an editing session on a built-in clip: region file, video, contact sheet
#   bash run.sh test    build both toolchains and run every test (native, sanitizers, Wine)
#   bash run.sh build   build only (build/native, build/win32)
#   bash run.sh package build/win32/VLPTV-<version>.zip: the DLL and its readmes
#   bash run.sh bench   time the per-frame work beside its references (not part of the tests)
#   bash run.sh session [NAME]   run the editing sessions matching NAME under Wine with VLPTV.auf
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

# Wine runs the cross-built programs quietly, with no desktop and no Mono/Gecko prompts.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wineprefix}

setup() { bash .ci/setup; }

# Makes the Wine prefix once and keeps one wineserver up for a minute after its last client,
# so that programs started side by side do not race to create either.
start_wine() {
  mkdir -p "$WINEPREFIX"
  wineserver -p60 || true # one already serving this prefix will do
  wineboot -i >/dev/null 2>&1
}

build_native() {
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/native -j "$jobs"
}

build_sanitize() {
  cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLPTV_SANITIZE=ON >/dev/null
  cmake --build build/sanitize -j "$jobs"
}

build_win32() {
  cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake >/dev/null
  cmake --build build/win32 -j "$jobs"
}

case "${1:-}" in
  demo)
    setup
    build_native
    echo
    build/native/bin/vlptv demo --out build/demo
    echo
    echo "The contact sheet build/demo/preview.png shows four frames, one per row: the original,"
    echo "the editing view (the region's outline and its effects) and the saved result."
    ;;
  test)
    setup
    build_native
    build_sanitize
    build_win32
    start_wine
    ctest --test-dir build/native --output-on-failure -j "$jobs"
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
    ctest --test-dir build/win32 --output-on-failure -j "$jobs"
    ;;
  bench)
    setup
    build_native
    build/native/bin/bench_proc --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_out=build/bench.json --benchmark_out_format=json
    python3 bench/ratios.py build/bench.json
    ;;
  session)
    setup
    build_win32
    start_wine
    wine build/win32/bin/sessions.exe --gtest_filter="*${2:-}*"
    ;;
  package)
    setup
    build_win32
    cmake --build build/win32 --target package
    ;;
  build)
    setup
    build_native
    build_win32
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
