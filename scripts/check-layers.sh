#!/usr/bin/env bash
# Fails on an include line that breaks the layers, naming each offending file and line;
# also on a continuation of the toolkit's futures (see the end).
# Layers, low to high: engine and common -> app/core -> app/platform -> app/widgets ->
# app/modules -> app/main. host/ and tools/ sit beside the app: they never include app/,
# and the app never includes them. app/platform holds the window system's side of core
# interfaces (the X keyboard map behind core/hotkey's KeyboardLayout): it builds on
# app/core, and widgets and modules use it. A module never includes another module:
# what two modules share lives in app/widgets or app/core. Include paths are written
# from the top of the tree; a relative include that climbs ("../") is refused.
set -euo pipefail
cd "$(dirname "$0")/.."

sources=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc')
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*'

# folder:includes it must not make (extended regex on the quoted include path)
rules=(
  "engine:(app|host|tools)/"
  "common:(app|host|tools)/"
  "host:(app|tools)/"
  "tools:(app|host)/"
  "app:(host|tools)/"
  "app/core:app/(platform|widgets|modules|main)/"
  "app/platform:app/(widgets|modules|main)/"
  "app/widgets:app/(modules|main)/"
  "app/modules:app/main/"
)
# Every folder of app/ has its place above; a new one is given a layer here first.
app_folders="core platform widgets modules main"

# Module includes of another module that must stay, one a line:
# "<including file> <included header> <reason>". None today.
allowed=(
)

bad=0
fail() {
  echo "check-layers: $1" >&2
  bad=1
}

for rule in "${rules[@]}"; do
  dir=${rule%%:*}
  forbidden=${rule#*:}
  [ -d "$dir" ] || continue
  while IFS= read -r hit; do
    fail "$hit (${dir}/ must not include ${forbidden})"
  done < <(grep -rnE "${sources[@]}" "${include_re}[\"<]${forbidden}" "$dir" || true)
done

for d in app/*/; do
  d=${d%/}
  case " $app_folders " in
    *" ${d#app/} "*) ;;
    *) fail "$d/ has no layer (give it one in scripts/check-layers.sh)" ;;
  esac
done

# Relative includes that climb out of their folder.
for dir in engine common host tools app tests bench; do
  [ -d "$dir" ] || continue
  while IFS= read -r hit; do
    fail "$hit (include from the top of the tree, not with \"../\")"
  done < <(grep -rnE "${sources[@]}" "${include_re}[\"<]([^\">]*/)?\.\./" "$dir" || true)
done

# Sideways: a module including another module's header.
if [ -d app/modules ]; then
  for m in app/modules/*/; do
    m=$(basename "$m")
    while IFS= read -r hit; do
      file=${hit%%:*}
      header=$(sed -E 's/.*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"${hit#*:*:}")
      ok=0
      for a in "${allowed[@]}"; do
        read -r afile aheader _ <<<"$a"
        if [ "$afile" = "$file" ] && [ "$aheader" = "$header" ]; then ok=1; fi
      done
      [ "$ok" = 1 ] || fail "$hit (app/modules/$m/ must not include another module)"
    done < <(grep -rnE "${sources[@]}" "${include_re}[\"<]app/modules/" "app/modules/$m" |
               grep -vE "^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]app/modules/$m/" || true)
  done
fi

# The toolkit's own continuations (QFuture::then, onFailed, onCanceled, unwrap and
# QtFuture::whenAll, which attaches them): in Qt 6.4 one attached while a worker thread
# finishes the future can run twice, the second time on a promise it has already handed
# on, and the process crashes. Results reach another thread through common/futures.h.
for dir in engine common host tools app tests bench; do
  [ -d "$dir" ] || continue
  while IFS= read -r hit; do
    fail "$hit (continue a future with common/futures.h: future | futures::then(context, ...))"
  done < <(grep -rnE "${sources[@]}" '\.(then|onFailed|onCanceled)[[:space:]]*\(|\.unwrap[[:space:]]*\([[:space:]]*\)|QtFuture::when(All|Any)' "$dir" || true)
done

if [ "$bad" = 1 ]; then
  echo "check-layers: includes that break the layers, or toolkit continuations (see above)" >&2
  exit 1
fi
echo "check-layers: layers hold"
