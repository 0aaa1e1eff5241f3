#!/usr/bin/env bash
# The package's own test: builds the .deb (scripts/package.sh; or takes
# VORLEN_DEB), then in a throwaway Debian 12 root made with mmdebstrap from
# the package mirror this machine's apt uses: installs it with apt, checks
# its files and unit, runs the installed program and helper, upgrades over
# itself, removes and purges it, and compares the root's files with those
# before. The helper runs in a network namespace of the test's own, so
# nothing reaches the host's routes, DNS or firewall. Root only.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=VORLEN_DEB,VORLEN_DIST_DIR bash "$0" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" "$top/scripts/packages.txt" "$top/scripts/packages-deb.txt"
deb=${VORLEN_DEB:-}
if [ -z "$deb" ]; then
  bash "$top/scripts/package.sh"
  deb=$(ls "${VORLEN_DIST_DIR:-$top/dist}"/vorlenvpn_*_amd64.deb)
fi
version=$(dpkg-deb -f "$deb" Version)

work=$(mktemp -d /tmp/vorlenvpn-package-test.XXXXXX)
root=$work/root
ns=vorlen-pkgtest-$$
cleanup() {
  set +e
  [ -n "${helper_pid:-}" ] && kill "$helper_pid" 2>/dev/null
  for m in dev/pts dev proc sys; do mountpoint -q "$root/$m" && umount -l "$root/$m"; done
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "== $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
in_root() { chroot "$root" "$@"; }
in_ns() { ip netns exec "$ns" chroot "$root" "$@"; }

# The Debian suites of this machine's apt sources, as one-line entries.
mirrors() {
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -E '^deb\s' "$f" | grep -E '\sbookworm(-updates|-security)?\s'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN{RS=""} /Types:[^\n]*deb([ \n]|$)/ && /Suites:[^\n]*bookworm/ {
           uri=""; suites=""; comps="";
           n=split($0, l, "\n");
           for (i=1;i<=n;i++) { split(l[i], kv, ": ");
             if (kv[1]=="URIs") uri=kv[2]; if (kv[1]=="Suites") suites=kv[2]; if (kv[1]=="Components") comps=kv[2]; }
           ns=split(suites, s, " "); split(uri, u, " ");
           for (j=1;j<=ns;j++) print "deb " u[1] " " s[j] " " comps }' "$f"
  done
}

step "debian 12 root (mmdebstrap)"
mirrors | sed 's/^/  /'
start=$(date +%s)
mirrors | mmdebstrap --mode=root --variant=apt --skip=cleanup/apt/lists --include=systemd,socat,passwd bookworm "$root" - >"$work/mmdebstrap.log" 2>&1 \
  || { tail -20 "$work/mmdebstrap.log"; fail "mmdebstrap"; }
echo "  made in $(( $(date +%s) - start )) s"
mount -t proc proc "$root/proc"
mount --bind /sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
ip netns add "$ns"
ip -n "$ns" link set lo up

# A user with settings of their own, which nothing may touch.
in_root useradd -m alice
mkdir -p "$root/home/alice/.config/VorlenVPN"
printf '[General]\nusername=alice\n' > "$root/home/alice/.config/VorlenVPN/VorlenVPN.conf"
cp "$root/etc/resolv.conf" "$work/resolv.before"

# Everything but the kernel's and apt's own files and logs.
file_list() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
       -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg \) -prune -o -print) \
    | grep -v -E '^\./etc/(passwd|group|shadow|gshadow)-$|^\./etc/ld\.so\.cache$' | sort
}
file_list > "$work/files.before"

step "install with apt"
cp "$deb" "$root/tmp/"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 \
  || { tail -30 "$work/apt.log"; fail "apt-get install"; }
grep -E '^(Unpacking|Setting up) vorlenvpn' "$work/apt.log" | sed 's/^/  /'
echo "  $(grep -c '^Setting up' "$work/apt.log") packages set up"

step "files"
for f in /usr/bin/vorlenvpn /usr/lib/vorlenvpn/vorlen-helper /lib/systemd/system/vorlen-helper.service \
         /usr/lib/sysusers.d/vorlen-helper.conf /usr/lib/tmpfiles.d/vorlen-helper.conf \
         /usr/share/polkit-1/actions/example.vorlenvpn.helper.policy \
         /usr/share/applications/example.vorlenvpn.VorlenVPN.desktop \
         /usr/share/metainfo/example.vorlenvpn.VorlenVPN.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/example.vorlenvpn.VorlenVPN.svg \
         /usr/share/icons/hicolor/48x48/apps/example.vorlenvpn.VorlenVPN.png; do
  [ -e "$root$f" ] || fail "$f missing"
done
echo "  $(in_root dpkg -L vorlenvpn | wc -l) paths; program, helper, unit, sysusers, tmpfiles, polkit, desktop, metainfo, icons present"
in_root getent group vorlenvpn >/dev/null || fail "group vorlenvpn missing"
in_root getent passwd vorlen-openvpn >/dev/null || fail "user vorlen-openvpn missing"
[ "$(stat -c '%a %U' "$root/var/lib/vorlenvpn")" = "700 root" ] || fail "/var/lib/vorlenvpn not 0700 root"
[ -L "$root/etc/systemd/system/multi-user.target.wants/vorlen-helper.service" ] || fail "unit not enabled"
echo "  group vorlenvpn, user vorlen-openvpn, /var/lib/vorlenvpn 0700 root, unit enabled (multi-user.target.wants)"

step "systemd-analyze verify"
in_root systemd-analyze verify /lib/systemd/system/vorlen-helper.service && echo "  clean"

step "vorlenvpn --version"
out=$(in_root vorlenvpn --version)
echo "  $out"
[ "$out" = "VorlenVPN $version" ] || fail "version: $out"

# Records as the client sends them: kind, 780 UTF-16LE code units, zero-padded.
record() { python3 -c 'import sys; k=int(sys.argv[1]); t=sys.argv[2].encode("utf-16-le"); sys.stdout.buffer.write(bytes([k])+t+bytes(1560-len(t)))' "$@"; }
ask() { record 1 "$1" > "$root/tmp/request"; in_ns socat -t5 - UNIX-CONNECT:/run/vorlenvpn/VorlenOpenVPNService < "$root/tmp/request" | od -An -tx1 | tr -d ' \n'; }

step "installed helper, started as its unit starts it"
exec_start=$(sed -n 's/^ExecStart=//p' "$root/lib/systemd/system/vorlen-helper.service")
mkdir -p "$root/run/vorlenvpn"
ip netns exec "$ns" chroot "$root" env VORLENVPN_DNS_BACKEND=resolvconf $exec_start >"$work/helper.log" 2>&1 &
helper_pid=$!
for _ in $(seq 100); do [ -S "$root/run/vorlenvpn/VorlenOpenVPNService" ] && break; sleep 0.1; done
in_root stat -c '  socket %A %U:%G' /run/vorlenvpn/VorlenOpenVPNService || fail "no socket"
r=$(ask "not a command"); echo "  unknown line: reply $r (refused: not allowed)"; [ "$r" = 0002000000 ] || fail "unknown line"
r=$(ask 'netsh advfirewall firewall add rule name="No-WebRTC" dir=out action=block protocol=UDP localport=3478'); echo "  firewall rule: reply $r"
[ "$r" = 0100000000 ] || fail "firewall rule"
r=$(ask 'REG ADD HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\eth0 /v NameServer /t REG_SZ /d "10.8.0.1" /f')
echo "  DNS servers: reply $r"; [ "$r" = 0100000000 ] || fail "DNS"
grep -q '^nameserver 10.8.0.1' "$root/etc/resolv.conf" || fail "resolv.conf not changed"
rules=$(in_ns nft list table inet vorlenvpn); grep -q No-WebRTC <<<"$rules" || fail "rule not in table"
# A user outside the group: answered "refused caller" (6) before anything is
# read while polkit does not answer (no session here), so the check sends
# nothing; served once an administrator adds them.
ask_as() { record 1 "$2" > "$root/tmp/request"; chmod 644 "$root/tmp/request"
  in_ns setpriv --reuid="$1" --regid="$1" --init-groups socat -t5 - UNIX-CONNECT:/run/vorlenvpn/VorlenOpenVPNService \
    < "$root/tmp/request" 2>/dev/null | od -An -tx1 | tr -d ' \n'; }
r=$(in_ns setpriv --reuid=alice --regid=alice --init-groups socat -t5 -u UNIX-CONNECT:/run/vorlenvpn/VorlenOpenVPNService - \
  2>/dev/null | od -An -tx1 | tr -d ' \n')
echo "  alice, not in the group: reply '${r}'"; [ "$r" = 0006000000 ] || fail "alice not refused as a caller"
in_root adduser -q alice vorlenvpn
r=$(ask_as alice "not a command"); echo "  alice after adduser alice vorlenvpn: reply $r"; [ "$r" = 0002000000 ] || fail "member refused"
kill -TERM "$helper_pid"; wait "$helper_pid" || true; helper_pid=
[ ! -e "$root/run/vorlenvpn/VorlenOpenVPNService" ] || fail "socket left after stop"
echo "  stopped on SIGTERM; its rule and DNS change stay (a connection's kill switch outlives a restart)"
sed 's/^/  | /' "$work/helper.log"

step "upgrade over itself"
in_ns env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 \
  || { tail -30 "$work/apt.log"; fail "reinstall"; }
grep -E '^(Preparing to unpack|Unpacking|Setting up) .*vorlenvpn' "$work/apt.log" | sed 's/^/  /'
[ -f "$root/var/lib/vorlenvpn/firewall.nft" ] || fail "helper state lost on upgrade"
grep -q 'username=alice' "$root/home/alice/.config/VorlenVPN/VorlenVPN.conf" || fail "user settings lost"
in_ns nft list table inet vorlenvpn >/dev/null || fail "rules gone on upgrade"
echo "  helper state (/var/lib/vorlenvpn), rules and the user's settings kept"

step "remove"
in_ns env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q vorlenvpn >"$work/apt.log" 2>&1 \
  || { tail -30 "$work/apt.log"; fail "remove"; }
grep -E '^Removing vorlenvpn' "$work/apt.log" | sed 's/^/  /'
! in_ns nft list table inet vorlenvpn >/dev/null 2>&1 || fail "firewall table left after removal"
cmp -s "$work/resolv.before" "$root/etc/resolv.conf" || fail "resolv.conf not restored"
[ ! -e "$root/usr/lib/vorlenvpn/vorlen-helper" ] || fail "helper left"
echo "  firewall table gone, resolv.conf as before, program and helper gone"

step "purge"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vorlenvpn >"$work/apt.log" 2>&1 \
  || { tail -30 "$work/apt.log"; fail "purge"; }
# What apt installed for the package goes too, also what the base only
# recommends (dbus for systemd), so the root is back where it started.
in_root env DEBIAN_FRONTEND=noninteractive apt-get autoremove --purge -y -q \
  -o APT::AutoRemove::RecommendsImportant=false -o APT::AutoRemove::SuggestsImportant=false >>"$work/apt.log" 2>&1
echo "  $(grep -c '^Removing ' "$work/apt.log") packages removed (vorlenvpn and what apt installed for it)"
grep -i vorlen "$root/etc/passwd" "$root/etc/group" "$root/etc/shadow" "$root/etc/gshadow" && fail "accounts left after purge"
[ ! -e "$root/var/lib/vorlenvpn" ] || fail "/var/lib/vorlenvpn left after purge"
grep -q 'username=alice' "$root/home/alice/.config/VorlenVPN/VorlenVPN.conf" || fail "user settings touched by purge"
echo "  its accounts (group vorlenvpn, user vorlen-openvpn) and /var/lib/vorlenvpn gone; the user's settings stay"

step "the root's files before and after"
file_list > "$work/files.after"
grep -i vorlen "$work/files.after" | grep -v '^\./home/alice/' && fail "files of the package left"
# Purged dependencies leave these by their own design: netbase keeps the
# /etc/hosts it wrote, xml-core its /etc/xml folder.
grep -v -x -e './etc/hosts' -e './etc/xml' "$work/files.after" > "$work/files.after.own"
if ! diff -u "$work/files.before" "$work/files.after.own" > "$work/files.diff"; then
  cat "$work/files.diff"
  fail "files differ"
fi
echo "  identical ($(wc -l < "$work/files.after.own") paths; besides them only $(comm -13 "$work/files.before" "$work/files.after" | tr '\n' ' ')left by purged dependencies)"
echo "package-test: passed"
