#!/usr/bin/env bash
# Checks that the code keeps its layers: a file under src/LAYER includes only headers of its own
# layer and of the layers below it, the windows' folder (src/ui) is included from nowhere but
# itself and the window tests, Qt from nowhere in the core, and no file under src but those of
# src/platform asks which system it is built for (_WIN32, __linux__): the system's calls live
# behind the platform's interfaces.
# Usage: scripts/check-layers.sh [ROOT]   (ROOT defaults to the repository; folders named
# "layers", the broken trees of its own test, are left out)
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# Bottom up: each may include itself and those before it.
layers=(platform text telemetry display settings link app ui)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

# Every quoted include of a header in a layer folder, as FILE:LINE:FOLDER.
while IFS=: read -r file line folder; do
  target=$(rank "$folder")
  [ "$target" -ge 0 ] || continue
  case "$file" in
    src/*)
      own=${file#src/}
      own=${own%%/*}
      from=$(rank "$own")
      if [ "$from" -lt 0 ]; then
        fail "$file:$line: a file outside the layer folders includes \"$folder/...\""
      elif [ "$target" -gt "$from" ]; then
        fail "$file:$line: $own/ may not include $folder/ (a higher layer)"
      fi
      ;;
    tests/ui/*) ;;
    *) [ "$folder" = ui ] && fail "$file:$line: only src/ui and tests/ui may include ui/" ;;
  esac
done < <(grep -rnoE --include='*.h' --include='*.cpp' --include='*.ino' --exclude-dir=layers \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' src tools tests bench 2>/dev/null |
         sed -E 's|^([^:]+):([0-9]+):.*"([a-z_]+)/$|\1:\2:\3|')

# The core knows no widgets.
while IFS=: read -r file line; do
  fail "$file:$line: Qt is included outside src/ui"
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]+<Q' src 2>/dev/null |
         grep -v '^src/ui/' | cut -d: -f1,2)

includeFailures=$failures

# The system is the platform's alone.
while IFS=: read -r file line; do
  fail "$file:$line: only src/platform may ask which system it is built for"
done < <(grep -rnE --exclude-dir=layers '_WIN32|__linux__' src 2>/dev/null |
         grep -v '^src/platform/' | cut -d: -f1,2)
systemFailures=$((failures - includeFailures))

if [ "$includeFailures" -gt 0 ]; then
  echo "check-layers: $includeFailures include(s) break the layers" >&2
fi
if [ "$systemFailures" -gt 0 ]; then
  echo "check-layers: $systemFailures line(s) outside src/platform ask for the system" >&2
fi
[ "$failures" -eq 0 ] || exit 1
echo "check-layers: every include keeps to its layer, and only src/platform asks for the system"
