#!/usr/bin/env bash
# Checks that the Windows programs and DLLs of a build load with Windows' own
# DLLs and the build's own DLLs only (the MinGW run time, libgcc, libstdc++
# and winpthread, is linked into each of them).
#
#   cmake/check-imports.sh BUILD_DIR
#
# Looks at every .exe, .dll and .mexw32 under BUILD_DIR; a DLL counts as the
# build's own when a file of that name is among them. Prints each offending
# import and exits non-zero when there is one, or when there is no file.
set -euo pipefail

if (($# != 1)) || [[ ! -d $1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
OBJDUMP=i686-w64-mingw32-objdump
command -v "$OBJDUMP" >/dev/null 2>&1 || OBJDUMP=objdump

# Windows' own DLLs that a MinGW program may import.
system_dlls=" kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll shell32.dll ole32.dll ws2_32.dll "

mapfile -d '' files < <(find "$1" -type f \( -iname '*.exe' -o -iname '*.dll' -o -iname '*.mexw32' \) \
                          -not -path '*/CMakeFiles/*' -print0 | sort -z)
if ((${#files[@]} == 0)); then
  echo "FAIL no Windows programs or DLLs in $1" >&2
  exit 1
fi
own=" "
for f in "${files[@]}"; do
  own+="$(basename "$f" | tr '[:upper:]' '[:lower:]') "
done

status=0
for f in "${files[@]}"; do
  while IFS= read -r dll; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    if [[ $system_dlls != *" $lower "* && $own != *" $lower "* && $lower != api-ms-win-* ]]; then
      echo "FAIL $f imports $dll" >&2
      status=1
    fi
  done < <("$OBJDUMP" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
if ((status == 0)); then
  echo "ok   ${#files[@]} Windows files import only system DLLs and their own build's"
fi
exit $status
