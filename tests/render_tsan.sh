#!/usr/bin/env bash
# Renders a clip with audio through vlptv built under ThreadSanitizer: any data race between
# the reader, the conversion workers, the plug-in and the encoder fails the test. The first half
# of the frames is masked (boxes converted and put back), the second passes through as decoded.
set -euo pipefail
vlptv=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=duration=2 -t 2 \
  -c:v libx264 -c:a aac "$dir/in.mp4"
printf 'first,last,x,y,width,height,cell,blur_level,flags\n0,29,40,30,120,90,8,2,31\n' >"$dir/r.csv"
"$vlptv" build "$dir/r.csv" "$dir/r.dat" >/dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$(dirname "$0")/tsan.supp" \
  "$vlptv" render --regions "$dir/r.dat" "$dir/in.mp4" "$dir/out.mp4" 2>"$dir/err" || {
  cat "$dir/err"
  exit 1
}
if grep -q ThreadSanitizer "$dir/err"; then
  cat "$dir/err"
  exit 1
fi
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
  -of csv=p=0 "$dir/out.mp4")
[ "$frames" = 60 ] || { echo "expected 60 frames, got $frames"; exit 1; }

# Two tables whose boxes overlap, each applied by a copy of the plug-in with lanes of its own:
# every frame passes from the first table's lane to the second's while other frames are in both.
printf 'first,last,x,y,width,height,cell,blur_level,flags\n0,59,100,80,120,90,6,3,23\n' >"$dir/r2.csv"
"$vlptv" build "$dir/r2.csv" "$dir/r2.dat" >/dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$(dirname "$0")/tsan.supp" \
  "$vlptv" render --regions "$dir/r.dat" --regions "$dir/r2.dat" "$dir/in.mp4" "$dir/two.mp4" \
  >"$dir/out" 2>"$dir/err" || {
  cat "$dir/err"
  exit 1
}
if grep -q ThreadSanitizer "$dir/err" || ! grep -q "r2.dat masked 60 of 60 frames" "$dir/out"; then
  cat "$dir/out" "$dir/err"
  exit 1
fi

# A render that fails in the reader's thread: the audio runs 29 s past the video, so the reader
# writes it itself once the muxer stops waiting for the video (FFmpeg's 10 s interleaving), and the
# file may not grow past 2000 KiB (the signal that would end the process ignored, so that the
# write fails): the failure must stop every thread, with no race, status 1 and no output left.
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30:duration=1 \
  -f lavfi -i sine=duration=30:sample_rate=48000 -ac 2 -c:v libx264 -c:a pcm_s16le "$dir/long.mkv"
status=0
(
  trap '' XFSZ
  ulimit -f 2000
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$(dirname "$0")/tsan.supp" \
    exec "$vlptv" render --regions "$dir/r.dat" "$dir/long.mkv" "$dir/full.nut" 2>"$dir/err"
) || status=$?
if [ "$status" != 1 ] || grep -q ThreadSanitizer "$dir/err" || ! grep -q "File too large" "$dir/err"; then
  cat "$dir/err"
  echo "expected the failed write reported with status 1 and no race, got status $status"
  exit 1
fi
[ ! -e "$dir/full.nut" ] || { echo "the failed output was left behind"; exit 1; }
echo "rendered 60 frames with audio under ThreadSanitizer, with one table and with two whose boxes" \
  "overlap, no race reported; a write failing in the reader's thread stopped every thread cleanly"
