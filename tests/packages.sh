#!/usr/bin/env bash
# Makes both packages and tries them out without installing anything on this machine: the .deb
# is unpacked into a scratch root, its declared dependencies must name the package of every
# library the program loads and must be installable here (apt-get's simulation), and the
# programs of both packages show their usage screen (the Windows one under Wine). The zip must
# hold the 32-bit program with its file details and no MinGW DLL. The .deb holds the manual
# page, which renders without warnings, and lintian (where installed) finds no error in it; its
# warnings are listed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/package.sh"
deb=$(echo "$root"/build/packages/kolvex_*.deb)
zip=$(echo "$root"/build/packages/Kolvex-*-win32.zip)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
dpkg-deb -x "$deb" "$scratch/root"
program=$scratch/root/usr/bin/kolvex
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for library in $(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
  owner=$(dpkg-query -S "*/$multiarch/$library" | head -1 | cut -d: -f1)
  if ! tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$owner"; then
    echo "$library comes from $owner, which the package does not depend on"
    exit 1
  fi
done
apt-get install --simulate -qq "$deb" >/dev/null
test -f "$scratch/root/usr/share/doc/kolvex/README.md"
grep -q "^License: Expat" "$scratch/root/usr/share/doc/kolvex/copyright"
"$program" -? </dev/null | grep -F 'Syntax: kolvex <Indatei>'
manpage=$scratch/root/usr/share/man/man1/kolvex.1.gz
zcat "$manpage" >"$scratch/kolvex.1"
"$root/tests/manpage_test.sh" "$scratch/kolvex.1"
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb"
else
  echo "lintian is not installed: the package was not checked by it"
fi

unzip -q "$zip" -d "$scratch/zip"
folder=$scratch/zip/$(basename "$zip" .zip)
test -f "$folder/README.md"
test -f "$folder/LICENSE"
# The product is the 32-bit console program, on its own: no runtime DLL of the cross compiler.
exe=$folder/Kolvex.exe
file "$exe" | grep -F 'PE32 executable (console) Intel 80386'
dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')
echo "Imports: $dlls"
if grep -Eiq 'lib(gcc|stdc|winpthread)|zlib' <<<"$dlls"; then echo "Kolvex.exe needs a MinGW DLL"; exit 1; fi
# Where this machine runs no 32-bit code, the 64-bit test build stands in for starting it.
wine=$root/tests/wine-run.sh
preset=$("$wine" --preset)
echo "windows tests: $("$wine" --describe)"
"$wine" "$root/build/$preset/tests/helpers/kvx_fileinfo.exe" "$exe" "$(dpkg-deb -f "$deb" Version)"
[ "$preset" = windows ] || exe=$root/build/$preset/Kolvex.exe
"$wine" "$exe" /? </dev/null | grep -F 'Syntax: Kolvex.exe <Indatei>'
