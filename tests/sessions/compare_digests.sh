#!/usr/bin/env bash
# Runs the sessions with the linked plug-in and with VLPTV.auf under Wine, and checks that every
# session left the same buffers and wrote the same files in both (its digest lines agree).
#   compare_digests.sh NATIVE_SESSIONS WINDOWS_SESSIONS_EXE WINE
set -euo pipefail
native=$1 windows=$2 wine=$3

if [ ! -x "$native" ]; then
  echo "FAIL: $native is missing: build the native tree first (bash run.sh test does)"
  exit 1
fi
native_digests=$("$native" | grep '^digest ' | sort)
windows_digests=$("$wine" "$windows" | tr -d '\r' | grep '^digest ' | sort)

echo "native:"; echo "$native_digests"
echo "under Wine:"; echo "$windows_digests"
[ -n "$native_digests" ] || { echo "FAIL: no session ran"; exit 1; }
if [ "$native_digests" != "$windows_digests" ]; then
  echo "FAIL: the two builds differ:"
  diff <(echo "$native_digests") <(echo "$windows_digests") || true
  exit 1
fi
echo "$(wc -l <<<"$native_digests") sessions agree"
