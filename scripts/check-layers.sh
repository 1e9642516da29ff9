#!/usr/bin/env bash
# Fails when a lower layer includes a higher one, naming each offending file and line.
# Layers, low to high: engine and common -> app/core -> app/widgets -> app/modules ->
# app/main. host/ and tools/ sit beside the app and never include app/.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder:includes it must not make (extended regex on the quoted include path)
rules=(
  "engine:(app|host|tools)/"
  "common:(app|host|tools)/"
  "host:(app|tools)/"
  "tools:(app|host)/"
  "app/core:app/(widgets|modules|main)/"
  "app/widgets:app/(modules|main)/"
  "app/modules:app/main/"
)

bad=0
for rule in "${rules[@]}"; do
  dir=${rule%%:*}
  forbidden=${rule#*:}
  [ -d "$dir" ] || continue
  while IFS= read -r hit; do
    echo "check-layers: $hit (${dir}/ must not include ${forbidden})" >&2
    bad=1
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
             "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]${forbidden}" "$dir" || true)
done
if [ "$bad" = 1 ]; then
  echo "check-layers: includes that run up a layer (see above)" >&2
  exit 1
fi
echo "check-layers: layers hold"
