#!/bin/sh
# The helper's systemd unit: systemd-analyze verify must accept it (with
# ExecStart pointed at the built helper), and its exposure as rated by
# systemd-analyze security must be 3.0 or less. Prints the rating.
set -eu
unit=$1 helper=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=[^ ]*|ExecStart=$helper|" "$unit" > "$work/vorlen-helper.service"
systemd-analyze verify --man=no "$work/vorlen-helper.service"
systemd-analyze security --offline=true --no-pager "$work/vorlen-helper.service" | grep -v '^✓' || true
figure=$(systemd-analyze security --offline=true --no-pager "$work/vorlen-helper.service" 2>&1 |
         sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "exposure of vorlen-helper.service: ${figure:-unknown} (at most 3.0)"
[ -n "$figure" ] && awk -v f="$figure" 'BEGIN { exit !(f <= 3.0) }'
