#!/usr/bin/env bash
# The demo: VorlenVPN connects through a real OpenVPN server.
#
#   scripts/demo.sh          install what is missing, build, bring up the
#                            server kit and the local service site, start the
#                            helper and the program in the kit's client
#                            namespace, sign in, connect; runs until Ctrl-C
#   scripts/demo.sh once     the same, but tears down right after CONNECTED
#   scripts/demo.sh stop     tears a running (or interrupted) demo down
#
# Everything lives in the kit's two network namespaces, in /tmp/vorlen-demo and
# in /etc/netns/vdemo-client (the client namespace's own resolv.conf, which the
# DNS leak protection rewrites); the host's routes, DNS and firewall are never
# touched. Without a display (or with VORLEN_DEMO_XVFB=1) the window is drawn
# on a private Xvfb.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
action=${1:-start}
case "$action" in
    start|once|stop) ;;
    *) echo "usage: $0 [start|once|stop]" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=DISPLAY,XAUTHORITY,VORLEN_DEMO_XVFB,VORLEN_BUILD_DIR bash "$0" "$@"
fi

STATE=/tmp/vorlen-demo
SHOT=/tmp/vorlen-demo-connected.png
BUILD=${VORLEN_BUILD_DIR:-$top/build}
KIT="$top/tests/fixtures/kit/kit.sh"
export VORLEN_KIT_ID=vdemo
# ip netns exec bind-mounts this folder's resolv.conf over /etc/resolv.conf.
NETNS_ETC=/etc/netns/$VORLEN_KIT_ID-client
USER_NAME=vorlen
USER_PASSWORD=kitpass

say() { echo "demo: $*"; }

# A pid from our pid file, only while it still runs the program we started
# (after an interrupted run the number may belong to someone else by now).
owned_pid() {
    local file=$STATE/$1.pid expect=$2 pid
    [ -f "$file" ] || return 1
    pid=$(cat "$file")
    [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
    tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q -- "$expect" || return 1
    echo "$pid"
}

stop_owned() {
    local name=$1 expect=$2 pid
    if pid=$(owned_pid "$name" "$expect"); then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 1 30); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$STATE/$name.pid"
}

teardown() {
    trap - EXIT INT TERM
    say "tearing down"
    stop_owned app "bin/VorlenVPN"
    stop_owned traffic "urllib"
    stop_owned helper "vorlen-helper"
    stop_owned site "site.py"
    stop_owned xvfb "Xvfb"
    "$KIT" down >/dev/null 2>&1 || true
    rm -rf "$NETNS_ETC"
    rmdir /etc/netns 2>/dev/null || true
    rm -rf "$STATE"
    say "down"
}

if [ "$action" = stop ]; then
    if pid=$(owned_pid demo "demo.sh"); then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    teardown
    exit 0
fi

if owned_pid demo "demo.sh" >/dev/null; then
    say "a demo is already running; end it with: $0 stop" >&2
    exit 1
fi
# Whatever an interrupted run left behind goes first.
if [ -d "$STATE" ] || [ -e "$NETNS_ETC" ]; then teardown >/dev/null; fi

say "installing what is missing"
bash "$top/scripts/install-deps.sh"

say "building into $BUILD"
cmake -S "$top" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target VorlenVPN vorlen-helper vorlen-demo-settings >/dev/null

mkdir -p "$STATE"
chmod 700 "$STATE"
echo $$ > "$STATE/demo.pid"
trap teardown EXIT
trap 'exit 130' INT TERM

say "bringing up the OpenVPN server kit"
eval "$(VORLEN_KIT_OWNER=$$ "$KIT" up)"
public=${VORLEN_KIT_PUBLIC_ADDR%/*}

# The service site sits on the kit's "public host", so the program reaches it
# through the tunnel once connected and /json answers with the tunnel address.
say "starting the service site on $public"
mkdir -p "$STATE/site/content"
cp "$VORLEN_KIT_SERVERLIST" "$STATE/site/content/serverlist"
cp "$VORLEN_KIT_PACKAGE" "$STATE/site/content/package"
mkfifo "$STATE/site.in"
exec 7<>"$STATE/site.in"   # the site ends when this shell (its stdin's writer) does
ip netns exec "$VORLEN_KIT_NS_INTERNET" python3 "$top/tests/fixtures/site/site.py" \
    --dir "$STATE/site" --host "$public" <&7 >"$STATE/site.out" 2>&1 &
echo $! > "$STATE/site.pid"
disown
port=
for _ in $(seq 1 200); do
    port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$STATE/site.out" 2>/dev/null | head -1)
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { say "the service site did not start:"; cat "$STATE/site.out" >&2; exit 1; }
service="https://$public:$port"

# Must be in place before anything starts in the client namespace: only
# processes started afterwards see it instead of the host's file.
gateway=${VORLEN_KIT_SERVER_ADDR%/*}
mkdir -p "$NETNS_ETC"
printf 'nameserver %s\n' "$gateway" > "$NETNS_ETC/resolv.conf"
seen=$(ip netns exec "$VORLEN_KIT_NS_CLIENT" cat /etc/resolv.conf)
[ "$seen" = "nameserver $gateway" ] || { say "the client namespace does not see its own resolv.conf"; exit 1; }

# OpenVPN runs as the helper's own system user, as the package installs it.
systemd-sysusers "$top/packaging/vorlen-helper.sysusers"

say "starting the helper in $VORLEN_KIT_NS_CLIENT"
mkdir -m 700 "$STATE/helper"
sock=$STATE/helper/helper.sock
# A private state folder: the helper's recovery at start would otherwise act
# on backups of the host's /etc/resolv.conf in /var/lib/vorlenvpn. The
# resolv.conf backend even where the host runs systemd-resolved, whose bus
# reaches the host's resolver, not the namespace's.
VORLENVPN_HELPER_STATE_DIR="$STATE/helper-state" VORLENVPN_DNS_BACKEND=resolvconf \
    ip netns exec "$VORLEN_KIT_NS_CLIENT" "$BUILD/helper/vorlen-helper" --socket "$sock" --group root \
    >"$STATE/helper.log" 2>&1 &
echo $! > "$STATE/helper.pid"
disown
for _ in $(seq 1 100); do
    [ -S "$sock" ] && break
    sleep 0.05
done
[ -S "$sock" ] || { say "the helper does not listen:"; cat "$STATE/helper.log" >&2; exit 1; }

display_works() { DISPLAY=$1 import -window root -crop 1x1+0+0 png:/dev/null >/dev/null 2>&1; }
if [ -n "${DISPLAY:-}" ] && [ "${VORLEN_DEMO_XVFB:-0}" != 1 ] && display_works "$DISPLAY"; then
    disp=$DISPLAY
    say "showing the window on $disp"
else
    n=99
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    disp=:$n
    say "no usable display: starting Xvfb on $disp"
    Xvfb "$disp" -screen 0 1280x800x24 -nolisten tcp >"$STATE/xvfb.log" 2>&1 &
    echo $! > "$STATE/xvfb.pid"
    disown
    for _ in $(seq 1 100); do
        [ -S "/tmp/.X11-unix/X$n" ] && break
        sleep 0.05
    done
    display_works "$disp" || { say "Xvfb did not start:"; cat "$STATE/xvfb.log" >&2; exit 1; }
fi

# A private settings store: the user's own VorlenVPN settings stay untouched.
mkdir -p "$STATE/config" "$STATE/run"
chmod 700 "$STATE/run"
# No session bus either (an unreachable address, so none is autolaunched):
# the password stays in the store's enciphered key, no keyring prompt pops up.
appenv=(env DBUS_SESSION_BUS_ADDRESS="unix:path=$STATE/run/no-bus" XDG_CONFIG_HOME="$STATE/config"
        XDG_RUNTIME_DIR="$STATE/run")
say "signing in as $USER_NAME (the kit's account)"
hostname=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0]["hostname"])' "$VORLEN_KIT_SERVERLIST")
printf '%s\n' "$USER_PASSWORD" | "${appenv[@]}" "$BUILD/tests/integration/vorlen-demo-settings" "$USER_NAME" "$hostname"

say "starting VorlenVPN in $VORLEN_KIT_NS_CLIENT; it connects on start"
ip netns exec "$VORLEN_KIT_NS_CLIENT" "${appenv[@]}" DISPLAY="$disp" XAUTHORITY="${XAUTHORITY:-}" \
    QT_QPA_PLATFORM=xcb VORLENVPN_HELPER_SOCKET="$sock" \
    VORLENVPN_SERVICE_URL="$service" VORLENVPN_FALLBACK_URL="$service" VORLENVPN_IPLOOKUP_URL="$service" \
    VORLENVPN_CA_BUNDLE="$STATE/site/ca.pem" \
    "$BUILD/bin/VorlenVPN" >"$STATE/app.log" 2>&1 &
app=$!
echo $app > "$STATE/app.pid"

fail() {
    say "$1"
    echo "--- program log (last lines)" >&2; tail -n 30 "$STATE/app.log" >&2 || true
    echo "--- helper log (last lines)" >&2; tail -n 15 "$STATE/helper.log" >&2 || true
    exit 1
}

for _ in $(seq 1 600); do
    grep -q '^onConnected' "$STATE/app.log" 2>/dev/null && break
    kill -0 "$app" 2>/dev/null || fail "VorlenVPN ended before connecting"
    sleep 0.1
done
grep -q '^onConnected' "$STATE/app.log" || fail "no connection within 60 s"
say "tunnel up; the client namespace's resolv.conf now lists:" \
    "$(sed -n 's/^nameserver[[:space:]]*//p' "$NETNS_ETC/resolv.conf" | tr '\n' ' ')"
say "waiting for the public address the program shows"

# The first address the program writes after the tunnel came up.
shown=
for _ in $(seq 1 300); do
    shown=$(sed -n '/^onConnected/,$ s/^onIpDetected: *"\{0,1\}\([0-9.][0-9.]*\)"\{0,1\}$/\1/p' "$STATE/app.log" | head -1)
    [ -n "$shown" ] && break
    kill -0 "$app" 2>/dev/null || fail "VorlenVPN ended"
    sleep 0.1
done
[ -n "$shown" ] || fail "no public address within 30 s"

# Some traffic through the tunnel, so the bandwidth chart moves: the site's
# "installer" (made 12 KiB here) fetched about five times a second.
head -c 12288 /dev/urandom > "$STATE/site/content/installer"
ip netns exec "$VORLEN_KIT_NS_CLIENT" python3 -c '
import ssl, sys, time, urllib.request
ctx = ssl.create_default_context(cafile=sys.argv[2])
while True:
    try:
        urllib.request.urlopen(sys.argv[1], context=ctx, timeout=5).read()
    except OSError:
        pass
    time.sleep(0.2)
' "$service/downloads/VorlenVPNInstaller.exe" "$STATE/site/ca.pem" >/dev/null 2>&1 &
echo $! > "$STATE/traffic.pid"
disown
sleep 6

if [ -n "$(owned_pid xvfb Xvfb || true)" ]; then
    DISPLAY=$disp import -window root "$SHOT"
else
    DISPLAY=$disp import -window VorlenVPN "$SHOT" 2>/dev/null || DISPLAY=$disp import -window root "$SHOT"
fi

location=$(python3 -c 'import json,sys; s=json.load(open(sys.argv[1]))[0]; print(s["location"] + ", " + s["countryCode"])' "$VORLEN_KIT_SERVERLIST")
echo
echo "CONNECTED  server: $location  public address: $shown  screenshot: $SHOT"
echo

if [ "$action" = once ]; then
    exit 0
fi
say "running; Ctrl-C or '$0 stop' ends it"
wait "$app" || true
say "VorlenVPN has ended"
