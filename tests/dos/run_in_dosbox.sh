#!/usr/bin/env bash
# Runs one DOS program headless in DOSBox and prints what it wrote to
# standard output. Each run has its own directory and configuration; DOSBox
# is ended by `exit` in autoexec, or by the time limit.
#   run_in_dosbox.sh PROGRAM.EXE [seconds]
set -euo pipefail
program=$1
limit=${2:-60}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvdosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
name=$(basename "$program" | tr '[:lower:]' '[:upper:]')
cp "$program" "$work/$name"
mkdir -p "$work/home"
cat > "$work/run.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work"
c:
$name > OUT.TXT
exit
CONF
set +e
HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 "$limit" dosbox -conf "$work/run.conf" -noconsole >"$work/dosbox.log" 2>&1
status=$?
set -e
if [ ! -f "$work/OUT.TXT" ]; then
    echo "no output from $name (dosbox status $status)" >&2
    cat "$work/dosbox.log" >&2
    exit 1
fi
tr -d '\r' < "$work/OUT.TXT"
[ "$status" -eq 0 ] || echo "dosbox status $status" >&2
