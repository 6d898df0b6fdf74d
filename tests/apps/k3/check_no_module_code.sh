#!/bin/sh
# check_no_module_code.sh NM K3 LIBRARY... - k3 reaches the K3 module through
# its exported entry points and COM interfaces only, as any host does: it
# must define no symbol that one of the module's libraries defines, and none
# of the framework's classes. Exits 1 and lists the offenders otherwise.
set -eu
nm_tool=$1
k3=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Strong definitions (text, data, bss, read-only) of the module's libraries;
# weak ones are template and inline instances that any program may share,
# and names beginning with "__" or "_GLOBAL_" are the compiler's and the
# sanitizers' own.
for lib in "$@"; do
    "$nm_tool" --defined-only "$lib" 2>/dev/null
done | awk 'NF == 3 && $2 ~ /^[TDBR]$/ && $3 !~ /^(__|_GLOBAL_)/ { print $3 }' | sort -u > "$work/module"
"$nm_tool" --defined-only "$k3" | awk 'NF == 3 { print $3 }' | sort -u > "$work/k3"
comm -12 "$work/module" "$work/k3" > "$work/shared"

# The framework's classes by name, whatever library a copy came from.
"$nm_tool" -C --defined-only "$k3" |
    grep -E 'cALGORITHM|cNspShell|CPresetsManager|CPresetInfo|CXMLElement|CXMLTreeBuilder|zrXML|sCONTROL_PARAM|CDLLLoader|ZerlaComponentInfo|BUFFER_HEADER' \
    > "$work/named" || true

if [ -s "$work/shared" ] || [ -s "$work/named" ]; then
    echo "k3 defines code of the module:" >&2
    c++filt < "$work/shared" | sed 's/^/  /' >&2
    sed 's/^/  /' "$work/named" >&2
    exit 1
fi
echo "k3 defines none of the module's $(wc -l < "$work/module") symbols"
