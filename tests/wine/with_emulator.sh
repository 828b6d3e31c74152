#!/usr/bin/env bash
# Runs a command where 32-bit x86 programs run although the kernel has no 32-bit support: in a
# private user and mount namespace whose own binfmt_misc hands every i386 ELF program to
# qemu-i386 (user-mode emulation). Nothing outside the namespace changes: kernels from 6.7 give
# each user namespace a binfmt_misc of its own.
#
#   with_emulator.sh CACHE_DIR COMMAND [ARG...]
#
# qemu-user 10 comes from Debian 12's bookworm-backports suite (the 7.2 of bookworm itself
# ignores the exact-address mappings Wine asks for), fetched with apt through a sources list
# and package lists of its own under CACHE_DIR, so the machine's apt sources stay as they are.
# The package is checked against the checksum pinned in qemu-user.pin beside this script; a
# later backport is taken only through apt's own check against Debian's signed index, and said.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
cache=$(cd "$1" && pwd)
shift

fail() {
  echo "with_emulator.sh: $*" >&2
  exit 1
}

# The pinned package: "version sha256".
read -r pinned_version pinned_sum <"$here/qemu-user.pin"

# qemu-i386 from the cached package, fetched first if it is missing or does not match.
emulator() {
  local deb sum apt_options version
  deb=$(find "$cache" -maxdepth 1 -name 'qemu-user_*_amd64.deb' -print -quit)
  if [ -n "$deb" ] && [ -x "$cache/root/usr/bin/qemu-i386" ] && [ -f "$cache/sha256" ] &&
    [ "$(sha256sum "$deb" | cut -d' ' -f1)" = "$(cat "$cache/sha256")" ]; then
    echo "$cache/root/usr/bin/qemu-i386"
    return
  fi
  rm -rf "$cache/lists" "$cache/archives" "$cache/root" "$cache"/qemu-user_*.deb "$cache/sha256"
  mkdir -p "$cache/lists/partial" "$cache/archives/partial" "$cache/sources.list.d"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "http://deb.debian.org/debian bookworm-backports main" >"$cache/sources.list"
  apt_options=(-o "Dir::Etc::sourcelist=$cache/sources.list" -o "Dir::Etc::sourceparts=$cache/sources.list.d"
    -o "Dir::State::Lists=$cache/lists" -o "Dir::Cache=$cache" -o "Dir::Cache::archives=$cache/archives"
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root -q)
  apt-get "${apt_options[@]}" update >"$cache/apt.log" 2>&1 ||
    fail "apt-get update of bookworm-backports failed (see $cache/apt.log)"
  version=$(apt-cache "${apt_options[@]}" policy qemu-user | awk '/Candidate:/ { print $2 }')
  case $version in
    "" | "(none)") fail "bookworm-backports offers no qemu-user" ;;
    1:[0-9].* | [0-9].*) fail "bookworm-backports offers qemu-user $version; Wine needs 10 or later" ;;
  esac
  (cd "$cache" && apt-get "${apt_options[@]}" download "qemu-user=$version" >>"$cache/apt.log" 2>&1) ||
    fail "apt-get download qemu-user=$version failed (see $cache/apt.log)"
  deb=$(find "$cache" -maxdepth 1 -name 'qemu-user_*_amd64.deb' -print -quit)
  [ -n "$deb" ] || fail "apt-get download left no qemu-user package in $cache"
  sum=$(sha256sum "$deb" | cut -d' ' -f1)
  if [ "$version" = "$pinned_version" ]; then
    [ "$sum" = "$pinned_sum" ] ||
      fail "qemu-user $version has checksum $sum, not the pinned $pinned_sum"
  else
    echo "NOTE: qemu-user $version taken (pinned: $pinned_version, no longer offered); apt checked" \
      "it against Debian's signed index" >&2
  fi
  dpkg-deb -x "$deb" "$cache/root"
  [ -x "$cache/root/usr/bin/qemu-i386" ] || fail "the qemu-user package holds no usr/bin/qemu-i386"
  echo "$sum" >"$cache/sha256"
  echo "$cache/root/usr/bin/qemu-i386"
}

if [ "${1:-}" = --inside ]; then
  # Inside the namespace: binfmt_misc of its own, i386 ELF programs to the emulator ("F": the
  # emulator is opened now, so it need not be reachable from the programs' own mounts).
  shift
  qemu=$1
  shift
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
    fail "binfmt_misc cannot be mounted in a user namespace here (a kernel before 6.7?)"
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf '%s' ":qemu-i386:M::$magic:$mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register ||
    fail "qemu-i386 could not be registered in the namespace's binfmt_misc"
  exec "$@"
fi

qemu=$(emulator)
unshare --user --map-root-user --mount --fork true 2>/dev/null ||
  fail "user namespaces are not available here (unshare --user failed): see the README on
  running the Windows tests on such a machine"
exec unshare --user --map-root-user --mount --fork bash "$here/with_emulator.sh" "$cache" --inside "$qemu" "$@"
