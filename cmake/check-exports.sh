#!/usr/bin/env bash
# Checks that every MEX file exports exactly one symbol: mexFunction.
#
#   cmake/check-exports.sh PATH...
#
# Each PATH is a MEX file or a folder searched (recursively) for *.mexa64 and
# *.mexw32 files. The file's format decides the tool: an ELF file's defined
# dynamic symbols come from `nm -D --defined-only`, a PE file's export table
# from `objdump -p` (every entry of the export address table, so that an
# export by ordinal alone counts too). Prints one line per file; exits
# non-zero when a file exports anything else, exports nothing, cannot be read,
# or when no MEX file was found at all.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 PATH..." >&2
  exit 2
fi

pick() {  # the first of the given programs that exists
  local p
  for p in "$@"; do
    if command -v "$p" >/dev/null 2>&1; then
      echo "$p"
      return 0
    fi
  done
  return 1
}
NM=$(pick nm || true)
OBJDUMP=$(pick i686-w64-mingw32-objdump objdump || true)

files=()
for path in "$@"; do
  if [[ -d $path ]]; then
    while IFS= read -r -d '' f; do files+=("$f"); done \
      < <(find "$path" -type f \( -name '*.mexa64' -o -name '*.mexw32' \) -print0 | sort -z)
  elif [[ -f $path ]]; then
    files+=("$path")
  else
    echo "FAIL $path: no such file or folder" >&2
    exit 1
  fi
done
if ((${#files[@]} == 0)); then
  echo "FAIL no MEX files in: $*" >&2
  exit 1
fi

# Names exported by an ELF shared object, one a line.
elf_exports() {
  [[ -n $NM ]] || { echo "nm not found" >&2; return 1; }
  "$NM" -D --defined-only "$1" | awk 'NF >= 3 { print $3 } NF == 2 { print $2 }'
}

# Names exported by a PE DLL, one a line; each address-table entry that no
# name points at is printed as "#unnamed".
pe_exports() {
  [[ -n $OBJDUMP ]] || { echo "objdump not found" >&2; return 1; }
  "$OBJDUMP" -p "$1" | awk '
    /^Export Address Table -- Ordinal Base/ { section = "addresses"; next }
    /^\[Ordinal\/Name Pointer\] Table/      { section = "names"; next }
    /^[[:space:]]*$/                          { section = ""; next }
    section == "addresses" && /^[[:space:]]*\[ *[0-9]+\]/ { ++addresses; next }
    section == "names" && /^[[:space:]]*\[ *[0-9]+\]/     { print $NF; ++names; next }
    END { for (i = names; i < addresses; ++i) print "#unnamed" }'
}

status=0
for f in "${files[@]}"; do
  magic=$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')
  case $magic in
    7f454c46) kind=ELF; names=$(elf_exports "$f") || { echo "FAIL $f: cannot read" >&2; status=1; continue; } ;;
    4d5a*)    kind=PE;  names=$(pe_exports "$f") || { echo "FAIL $f: cannot read" >&2; status=1; continue; } ;;
    *)        echo "FAIL $f: neither an ELF nor a PE file" >&2; status=1; continue ;;
  esac
  list=$(printf '%s\n' "$names" | sed '/^$/d' | tr '\n' ' ' | sed 's/ $//')
  if [[ $list == "mexFunction" ]]; then
    echo "ok   $f ($kind): mexFunction"
  else
    echo "FAIL $f ($kind): exports [${list}], expected exactly [mexFunction]" >&2
    status=1
  fi
done
exit $status
