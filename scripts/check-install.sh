#!/usr/bin/env bash
# Installs a built tree into a fresh temporary prefix and runs k3 from there
# alone: a registry of its own, the module and the kernel library found under
# the prefix, and output identical to the build tree's. Then builds the Debian
# package and checks its contents and its Depends line. Leaves nothing behind.
#
#   scripts/check-install.sh [BUILD_DIR]     (default build/dev, already built)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
input=/usr/share/sounds/login.wav
preset="K3 spatial enhancer"

fail() { echo "check-install: $*" >&2; exit 1; }

[ -x "$build/bin/k3" ] || fail "$build/bin/k3 missing: build $build first"
[ -r "$input" ] || fail "$input missing (Debian package gnome-audio)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/k3-install.XXXXXX")
manifest_was_there=0
[ -e "$build/install_manifest.txt" ] && manifest_was_there=1
cleanup() {
  rm -rf "$tmp"
  # cmake --install leaves its list of files in the build tree.
  if [ "$manifest_was_there" -eq 0 ]; then rm -f "$build/install_manifest.txt"; fi
}
trap cleanup EXIT

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# The files a user runs, and no test library.
for f in bin/k3 lib/k3/K3.so lib/k3/libk3user.so lib/k3/libk3gdi.so share/man/man1/k3.1 share/doc/k3/README.md \
         lib/k3/k3dsp_linux_{generic_mc,generic,athlon4,p4a,p4b,p4c}.so; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
if find "$prefix" -name '*probe*' -o -name '*.a' -o -name 'k3test*' | grep -q .; then
  fail "test or static libraries installed: $(find "$prefix" -name '*probe*' -o -name '*.a' -o -name 'k3test*')"
fi

warnings=$(groff -ww -z -man "$prefix/share/man/man1/k3.1" 2>&1) || fail "man page does not render"
[ -z "$warnings" ] || fail "man page: $warnings"
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$prefix/share/man/man1/k3.1" 2>/dev/null | grep -q "k3 process" ||
    fail "man -l shows no synopsis"
fi

# k3 from the prefix, from a folder of its own, on registries of their own:
# the one it makes must name the installed module, and that module's loader
# must bind a kernel library from the prefix too.
run_k3() { # run_k3 K3_BINARY REGISTRY ARGS...
  local k3=$1 registry=$2
  shift 2
  (cd "$tmp" && env -u K3_KERNEL_LIBRARY K3_REGISTRY="$registry" XDG_STATE_HOME="$tmp/state" "$k3" "$@")
}
installed=$prefix/bin/k3
run_k3 "$installed" "$tmp/installed.sqlite3" process "$input" "$tmp/installed.wav" \
  --preset "$preset" --format float --quiet --report json >"$tmp/installed.json" ||
  fail "installed k3 process failed"
info=$(run_k3 "$installed" "$tmp/installed.sqlite3" info)
for line in "bundled +$prefix/lib/k3/K3.so" "registered +$prefix/lib/k3/K3.so" \
            "kernel +$prefix/lib/k3/k3dsp_linux_[a-z0-9_]+\.so"; do
  grep -Eq "^$line\$" <<<"$info" || fail "k3 info does not show /$line/:"$'\n'"$info"
done
run_k3 "$installed" "$tmp/installed.sqlite3" params | grep -q "Width" || fail "installed k3 params lists no Width"
# The panel: the module's page and the shared window system from the prefix.
run_k3 "$installed" "$tmp/installed.sqlite3" panel --render "$tmp/panel.png" ||
  fail "installed k3 panel --render failed"
[ "$(head -c 4 "$tmp/panel.png" | tail -c 3)" = PNG ] || fail "installed k3 panel --render wrote no PNG"
if ldd "$installed" "$prefix/lib/k3/K3.so" | grep -F "$PWD/$build" >/dev/null; then
  fail "an installed binary still loads libraries from the build tree"
fi

run_k3 "$PWD/$build/bin/k3" "$tmp/build.sqlite3" process "$input" "$tmp/build.wav" \
  --preset "$preset" --format float --quiet --report json >/dev/null || fail "build-tree k3 process failed"
cmp -s "$tmp/installed.wav" "$tmp/build.wav" || fail "installed k3 wrote other samples than the build tree's"

# The Debian package.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$tmp"/package/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = k3 ] || fail "package name: $(field Package)"
[ "$(field Section)" = sound ] || fail "section: $(field Section)"
[ "$(field Maintainer)" = "K3 developers" ] || fail "maintainer: $(field Maintainer)"
depends=$(field Depends)
depends_names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for pkg in libc6 libstdc++6 libsndfile1 libcairo2 libsqlite3-0 libpugixml1v5; do
  grep -qxF "$pkg" <<<"$depends_names" || fail "Depends lacks $pkg: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$')
for f in ./usr/bin/k3 ./usr/lib/k3/K3.so ./usr/lib/k3/libk3user.so ./usr/lib/k3/libk3gdi.so ./usr/share/man/man1/k3.1 ./usr/share/doc/k3/README.md \
         ./usr/lib/k3/k3dsp_linux_{generic_mc,generic,athlon4,p4a,p4b,p4c}.so; do
  grep -qxF "$f" <<<"$contents" || fail "package lacks $f"
done
strays=$(grep -Ev '^\./usr/(bin/k3|lib/k3/[^/]+\.so|lib/lv2/k3\.lv2/.+|share/man/man1/k3\.1(\.gz)?|share/doc/k3/.+)$' \
         <<<"$contents" || true)
[ -z "$strays" ] || fail "package holds files it should not: $strays"
grep -q probe <<<"$contents" && fail "package holds the test probe library"

# The unpacked package runs on its own as well.
dpkg-deb -x "$deb" "$tmp/unpacked"
info=$(run_k3 "$tmp/unpacked/usr/bin/k3" "$tmp/unpacked.sqlite3" info)
grep -Eq "^bundled +$tmp/unpacked/usr/lib/k3/K3.so\$" <<<"$info" || fail "unpacked k3 info:"$'\n'"$info"
# (params registers the module first, and says so on stderr.)
run_k3 "$tmp/unpacked/usr/bin/k3" "$tmp/unpacked.sqlite3" params 2>"$tmp/params.err" | grep -q "Width" ||
  fail "unpacked k3 params lists no Width: $(cat "$tmp/params.err")"

echo "check-install: $(basename "$deb") ($(field Installed-Size) KiB), Depends: $depends"
