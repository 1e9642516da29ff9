#!/usr/bin/env bash
# An X server of the caller's own: Xvfb on a display number that no other X server on
# this machine has, whichever network namespace either runs in.
#
#   scripts/private-xvfb.sh FD SCREEN [more Xvfb arguments]
#
# Writes the display number and a newline to file descriptor FD once the server accepts
# connections (as Xvfb's -displayfd does) and runs as long as the server does; SIGTERM or
# SIGINT stops the server. Its exit code is the server's.
#
# Why not Xvfb's own -displayfd choice: it takes the lowest number whose socket is free in
# the server's network namespace and writes no lock file, so servers started in namespaces
# of their own all get :0. Yet what a server keeps per display number is machine-wide:
# its compiled keymap (xkbcomp writes /var/lib/xkb/server-<n>.xkm, and the server reads
# and deletes it, at its start and at each keymap change such as setxkbmap), the socket
# /tmp/.X11-unix/X<n> and the lock /tmp/.X<n>-lock. Two servers on one number delete or
# load each other's keymap: a layout change fails, or a server dies at its start with
# "Failed to compile keymap".
#
# So the number is claimed here in the lock file every X server honours (Xorg, Xvfb
# started with a number, xvfb-run): /tmp/.X<n>-lock made atomically by link(), naming
# the server's process id while it runs and removed when it ends; a lock whose process
# is gone is stale and taken over, as the X server does. A number whose socket file
# exists is left alone too: a server started with -displayfd alone has no lock. Numbers
# start at :100, above those such servers and desktops take. Claims by this script are
# serialized under an flock, so two never take over one stale lock at once.
set -euo pipefail

if [ $# -lt 2 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 FD SCREEN [Xvfb arguments]" >&2
  exit 2
fi
fd=$1 screen=$2
shift 2

first=100
last=999
xpid=""
stopping=0
trap 'stopping=1; if [ -n "$xpid" ]; then kill -TERM "$xpid" 2>/dev/null || true; fi' TERM INT HUP

# The process id a lock file names, or nothing.
lock_holder() { tr -dc '0-9' <"$1" 2>/dev/null || true; }

# A new file naming process $1 as X lock files do (mode 444); prints its path.
new_lock_file() {
  local tmp
  tmp=$(mktemp /tmp/.tX-lock.XXXXXX)
  printf '%10d\n' "$1" >"$tmp"
  chmod 444 "$tmp"
  echo "$tmp"
}

guard=/tmp/.vorlenta-xvfb-claim
(umask 0 && : >>"$guard") 2>/dev/null || true
if ! exec {guard_fd}<"$guard"; then
  echo "private-xvfb.sh: cannot open $guard" >&2
  exit 1
fi
flock "$guard_fd"
num=""
for ((n = first; n <= last; n++)); do
  lock=/tmp/.X$n-lock
  [ -e "/tmp/.X11-unix/X$n" ] && continue
  if [ -e "$lock" ]; then
    holder=$(lock_holder "$lock")
    if [ -n "$holder" ] && [ -d "/proc/$holder" ]; then continue; fi
    rm -f "$lock" 2>/dev/null || continue
  fi
  tmp=$(new_lock_file $$)
  if ln "$tmp" "$lock" 2>/dev/null; then
    rm -f "$tmp"
    num=$n
    break
  fi
  rm -f "$tmp"
done
flock -u "$guard_fd"
exec {guard_fd}<&-
if [ -z "$num" ]; then
  echo "private-xvfb.sh: no display number from :$first to :$last is free" >&2
  exit 1
fi
lock=/tmp/.X$num-lock

release() {
  if [ "$(lock_holder "$lock")" = "${1:-$$}" ]; then rm -f "$lock"; fi
}
if [ "$stopping" = 1 ]; then
  release
  exit 143
fi

# The server takes no lock of its own (-displayfd implies -nolock): the claim above is it.
Xvfb ":$num" -displayfd "$fd" -screen 0 "$screen" -nolisten tcp -noreset "$@" &
xpid=$!
# Only the server writes the number: the reader sees the end of the pipe once it is gone.
eval "exec $fd>&-"
mv -f "$(new_lock_file "$xpid")" "$lock"
if [ "$stopping" = 1 ]; then kill -TERM "$xpid" 2>/dev/null || true; fi
set +e
wait "$xpid"
rc=$?
# A signal to this script ends the wait early: wait for the server's own end.
while kill -0 "$xpid" 2>/dev/null; do
  wait "$xpid"
  rc=$?
done
release "$xpid"
exit $rc
