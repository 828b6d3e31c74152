#!/usr/bin/env bash
# Builds the release package and checks what it holds: the DLL that this tree built and the two
# readmes (UTF-8 with a byte order mark, CRLF line ends), nothing else.
#   check_package.sh BUILD_DIR ZIP_NAME
set -euo pipefail
build=$1 zip=$2
cmake --build "$build" --target package >/dev/null
python3 - "$build/$zip" "$build/bin/VLPTV.auf" <<'PY'
import sys, zipfile
zip_path, dll = sys.argv[1:]
folder = zip_path.rsplit('/', 1)[-1][:-len('.zip')]
with zipfile.ZipFile(zip_path) as z:
    names = sorted(n for n in z.namelist() if not n.endswith('/'))
    want = sorted(f'{folder}/{n}' for n in ('VLPTV.auf', 'readme-en.txt', 'readme-ja.txt'))
    print('package:', ', '.join(names))
    if names != want:
        sys.exit(f'FAIL: expected {want}')
    if z.read(f'{folder}/VLPTV.auf') != open(dll, 'rb').read():
        sys.exit('FAIL: the packaged VLPTV.auf is not the one this tree built')
    # The oldest Notepad shows UTF-8 only with a byte order mark, and lines only with CRLF.
    for name in ('readme-en.txt', 'readme-ja.txt'):
        text = z.read(f'{folder}/{name}')
        if not text.startswith(b'\xef\xbb\xbf'):
            sys.exit(f'FAIL: {name} does not start with a UTF-8 byte order mark')
        if text.count(b'\n') != text.count(b'\r\n') or text.count(b'\r') != text.count(b'\r\n'):
            sys.exit(f'FAIL: {name} has lines that do not end with CRLF')
    ja = z.read(f'{folder}/readme-ja.txt').decode('utf-8-sig')
    if 'インストール' not in ja or 'VLPT-V.dat' not in ja:
        sys.exit('FAIL: the Japanese readme is not the one expected')
print('1 passed, 0 failed')
PY
