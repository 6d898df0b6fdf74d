#!/usr/bin/env bash
# Cross-builds the 32-bit Windows kernel libraries (preset mingw, build/mingw)
# and checks what each one exports, since they cannot run here:
#   older/<name>.dll  exactly K3MSproc @1, K3NSHproc @2, K3SHproc @3, K3proc @4
#   newer/<name>.dll  the same four at @62..@65, plus the fixed-capacity
#                     string's whole interface (ZCFixedStringBase and
#                     ZCFixedString<4>) and nothing else
# and that each imports system DLLs only (the C++ run-time is linked in).
# Exits non-zero with one line per mismatch.
#
# Usage: scripts/check-mingw-exports.sh [--no-build]   (JOBS=n for the build)
set -euo pipefail
cd "$(dirname "$0")/.."

objdump=i686-w64-mingw32-objdump
for tool in "$objdump" c++filt; do
  command -v "$tool" >/dev/null ||
    { echo "check-mingw-exports: $tool not found (scripts/setup.sh installs it)" >&2; exit 1; }
done

if [ "${1:-}" != "--no-build" ]; then
  cmake --preset mingw
  cmake --build --preset mingw -j"${JOBS:-2}"
fi

bin=build/mingw/bin
libraries=(k3dsp_generic k3dsp_athlon k3dsp_athlon4 k3dsp_pentium4 k3dsp_generic_mc)
allowed_imports='^(KERNEL32|msvcrt)\.dll$'

# The string's interface as its header declares it, demangled. Constructors
# and destructors appear once although the ABI emits two symbols for each.
string_exports=$(cat <<'EOF'
ZCFixedString<4u>::operator=(ZCFixedString<4u> const&)
ZCFixedString<4u>::ZCFixedString()
ZCFixedString<4u>::ZCFixedString(ZCFixedString<4u> const&)
ZCFixedString<4u>::~ZCFixedString()
ZCFixedStringBase::ZCFixedStringBase(char*, unsigned int)
ZCFixedStringBase::~ZCFixedStringBase()
ZCFixedStringBase::append(char const*)
ZCFixedStringBase::append(char const*, char const*)
ZCFixedStringBase::append(char const*, unsigned int)
ZCFixedStringBase::append(char, unsigned int)
ZCFixedStringBase::append_double_with_precision(double, int)
ZCFixedStringBase::append_hex_binary(unsigned char const*, unsigned int)
ZCFixedStringBase::append_uint(unsigned long long, int)
ZCFixedStringBase::assign(char const*)
ZCFixedStringBase::assign(char const*, unsigned int)
ZCFixedStringBase::c_str() const
ZCFixedStringBase::capacity() const
ZCFixedStringBase::case_insensitive_compare(ZCFixedStringBase const&) const
ZCFixedStringBase::case_insensitive_compare(char const*) const
ZCFixedStringBase::clear()
ZCFixedStringBase::compare(ZCFixedStringBase const&) const
ZCFixedStringBase::compare(char const*) const
ZCFixedStringBase::empty() const
ZCFixedStringBase::erase(unsigned int, unsigned int)
ZCFixedStringBase::erase_all_not_of(char const*)
ZCFixedStringBase::erase_all_of(char const*)
ZCFixedStringBase::find(char const*) const
ZCFixedStringBase::find(char) const
ZCFixedStringBase::find_first_not_of(char const*, unsigned int) const
ZCFixedStringBase::find_first_of(char const*, unsigned int) const
ZCFixedStringBase::find_last_not_of(char const*, unsigned int) const
ZCFixedStringBase::find_last_of(char const*, unsigned int) const
ZCFixedStringBase::length() const
ZCFixedStringBase::max_size() const
ZCFixedStringBase::npos
ZCFixedStringBase::operator<<(ZCFixedStringBase const&)
ZCFixedStringBase::operator<<(bool)
ZCFixedStringBase::operator<<(char const*)
ZCFixedStringBase::operator<<(char)
ZCFixedStringBase::operator<<(double)
ZCFixedStringBase::operator<<(float)
ZCFixedStringBase::operator<<(int)
ZCFixedStringBase::operator<<(long long)
ZCFixedStringBase::operator<<(long)
ZCFixedStringBase::operator<<(short)
ZCFixedStringBase::operator<<(unsigned int)
ZCFixedStringBase::operator<<(unsigned long long)
ZCFixedStringBase::operator<<(unsigned long)
ZCFixedStringBase::operator=(ZCFixedStringBase const&)
ZCFixedStringBase::operator=(char const*)
ZCFixedStringBase::operator=(char)
ZCFixedStringBase::operator[](unsigned int)
ZCFixedStringBase::operator[](unsigned int) const
ZCFixedStringBase::peek() const
ZCFixedStringBase::resize(unsigned int)
ZCFixedStringBase::reverse()
ZCFixedStringBase::reverse(char*, char*)
ZCFixedStringBase::size() const
ZCFixedStringBase::to_lower()
ZCFixedStringBase::to_upper()
EOF
)

failures=0
fail() {
  echo "check-mingw-exports: $*" >&2
  failures=$((failures + 1))
}

# "ordinal name" per export, read from the name table; objdump prints each
# entry's ordinal less the table's ordinal base.
exports_of() {
  "$objdump" -p "$1" | awk '
    /^Export Address Table -- Ordinal Base/ { base = $NF }
    /^\[Ordinal\/Name Pointer\] Table/ { inNames = 1; next }
    inNames && /^[[:space:]]*$/ { inNames = 0 }
    inNames { n = $0; sub(/^[[:space:]]*\[[[:space:]]*/, "", n); split(n, f, /\][[:space:]]*/); print f[1] + base, f[2] }'
}

check_library() {
  local dll=$1 kernel_base=$2 with_string=$3
  if [ ! -f "$dll" ]; then
    fail "$dll: missing"
    return
  fi
  if ! "$objdump" -f "$dll" | grep -q 'file format pei-i386'; then
    fail "$dll: not a 32-bit Windows (pei-i386) image"
  fi

  local table
  table=$(exports_of "$dll")

  local i=0 name ordinal
  for name in K3MSproc K3NSHproc K3SHproc K3proc; do
    ordinal=$(awk -v n="$name" '$2 == n { print $1 }' <<<"$table")
    if [ -z "$ordinal" ]; then
      fail "$dll: $name is not exported"
    elif [ "$ordinal" != $((kernel_base + i)) ]; then
      fail "$dll: $name at ordinal $ordinal, expected $((kernel_base + i))"
    fi
    i=$((i + 1))
  done

  local others
  others=$(awk '$2 !~ /^(K3MSproc|K3NSHproc|K3SHproc|K3proc)$/ { print $2 }' <<<"$table")
  if [ "$with_string" = no ]; then
    if [ -n "$others" ]; then
      fail "$dll: exports $(wc -l <<<"$others") names beside the four kernels, e.g. $(head -3 <<<"$others" | c++filt | paste -sd';')"
    fi
  else
    local got missing extra
    got=$(c++filt <<<"$others" | sort -u)
    missing=$(comm -23 <(sort -u <<<"$string_exports") <(cat <<<"$got"))
    extra=$(comm -13 <(sort -u <<<"$string_exports") <(cat <<<"$got"))
    [ -z "$missing" ] || fail "$dll: string interface not exported: $(paste -sd';' <<<"$missing")"
    [ -z "$extra" ] || fail "$dll: unexpected exports: $(paste -sd';' <<<"$extra")"
    # The four kernels' ordinals must not be shared with anything else.
    local clash
    clash=$(awk -v lo="$kernel_base" -v hi=$((kernel_base + 3)) \
      '$1 >= lo && $1 <= hi && $2 !~ /^K3/ { print $2 }' <<<"$table")
    [ -z "$clash" ] || fail "$dll: kernel ordinals also used by: $clash"
  fi

  local imports bad
  imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ { print $3 }')
  bad=$(grep -Ev "$allowed_imports" <<<"$imports" || true)
  [ -z "$bad" ] || fail "$dll: imports non-system DLLs: $(tr '\n' ' ' <<<"$bad")"
}

for lib in "${libraries[@]}"; do
  check_library "$bin/older/$lib.dll" 1 no
  check_library "$bin/newer/$lib.dll" 62 yes
done

if [ "$failures" -ne 0 ]; then
  echo "check-mingw-exports: FAILED ($failures problems)" >&2
  exit 1
fi
echo "check-mingw-exports: ${#libraries[@]} libraries x 2 builds: exports and imports as expected"
