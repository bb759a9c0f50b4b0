#!/usr/bin/env bash
# Runs a DOS-side test program in DOSBox and passes when its last line says
# "N passed, 0 failed" with N above 0. Prints everything the program wrote.
#   check_dos_run.sh PROGRAM.EXE [seconds]
set -uo pipefail
here=$(dirname "$0")
output=$("$here/run_in_dosbox.sh" "$@")
status=$?
printf '%s\n' "$output"
[ "$status" -eq 0 ] || exit 1
last=$(printf '%s\n' "$output" | tail -n 1)
[[ "$last" =~ ^([0-9]+)\ passed,\ 0\ failed$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ]
