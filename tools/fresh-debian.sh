#!/usr/bin/env bash
# Proves the README's two commands on a machine that has never seen them: makes a minimal
# Debian from the package registry, copies a clone of the committed sources in, and inside it
# runs ./run.sh FILE -V and -E with keys from a pipe, then ./test.sh --native. Nothing of this
# machine but the kernel and the network reaches the commands.
# Usage (as root): tools/fresh-debian.sh [SUITE]   (default bookworm; the system is removed after)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
suite=${1:-bookworm}
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-debian.sh: making and entering a Debian system needs root" >&2
  exit 2
fi
"$top/tools/ensure-packages.sh" mmdebstrap git

root=$(mktemp -d /var/tmp/kolvex-fresh-XXXXXX)
# The mounts live in a mount namespace of their own and end with it; the folder goes only once
# nothing is mounted below it.
cleanup() {
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "fresh-debian.sh: $root still has mounts; left in place" >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT

started=$SECONDS
echo "== mmdebstrap --variant=minbase $suite"
mmdebstrap --quiet --variant=minbase "$suite" "$root"
echo "   made in $((SECONDS - started)) s"
git clone --quiet --no-local "$top" "$root/root/kolvex"
echo "   clone of $(git -C "$top" rev-parse --short HEAD) copied in"
cp /etc/resolv.conf "$root/etc/resolv.conf"

cat >"$root/root/prove.sh" <<'EOF'
#!/bin/bash
set -euo pipefail
export LANG=C.UTF-8 HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
cd /root/kolvex
printf 'Grüße aus Köln\nZeile zwei\n' >notes.txt
cp notes.txt /root/notes.orig
step=$SECONDS
echo "== ./run.sh notes.txt -V"
printf 'geheim1\ngeheim1\nHinweis\n' | ./run.sh notes.txt -V
echo "   exit 0 after $((SECONDS - step)) s"
if cmp -s notes.txt /root/notes.orig; then echo "FAIL: -V left the text plain"; exit 1; fi
echo "== ./run.sh notes.txt -E"
printf 'geheim1\n' | ./run.sh notes.txt -E
cmp notes.txt /root/notes.orig
echo "   exit 0, the text is back byte for byte"
rm notes.txt
echo "== ./test.sh --native"
./test.sh --native
EOF
chmod +x "$root/root/prove.sh"

echo "== inside the new system"
unshare --mount --propagation private sh -c '
  set -e
  mount --rbind /dev "$1/dev"
  mount -t proc proc "$1/proc"
  mount --rbind /sys "$1/sys"
  mount -t tmpfs tmpfs "$1/tmp"
  exec chroot "$1" /root/prove.sh </dev/null' sh "$root"
echo "fresh-debian.sh: both commands passed in a new $suite system, $((SECONDS - started)) s in all"
