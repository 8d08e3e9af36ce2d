#!/usr/bin/env bash
# The window application against the demo service, side by side with the
# terminal player:
#   launch: from starting the program to the tab interface on screen
#           (`vantuo --screenshot`, headless), BENCH_STARTS times;
#   first frame: from starting the window program (a new user: empty home)
#           to its first drawn frame on the X server (a pixel of the window
#           read back every 5 ms), BENCH_STARTS times;
#   frames: app_frame_bench (when built: -DVANTUO_BUILD_BENCH=ON) on the pad,
#           a whole frame and the frames of the full-screen player sliding
#           in and out, at scale 2 (BENCH_FRAME_SCALES);
#   idle:   the window open on a private X server, nothing playing;
#   window playing: the same after space started the prepared station;
#   terminal playing: `vantuo play --station 3001 --output null`;
#   peer: goodvibes (a desktop radio player, GTK and GStreamer), on the same
#           X server at the same time as the window, idle and then playing a
#           loopback Icecast mount of the demo station's format (MP3, 96
#           kbit/s, 44.1 kHz mono) into a fakesink; skipped when goodvibes,
#           icecast2, ffmpeg or dbus-daemon is missing.
# For each running case: CPU use (share of one core, all threads), wake-ups
# per second of the main thread and of all threads together (voluntary
# context switches: each is one wake-up after a sleep), the threads started
# and ended, over BENCH_SECONDS (60 s by default: at 10 s one clock tick of
# CPU is already the idle goal, so a single stray wake-up decided it), and
# the peak memory (VmHWM) and, playing, the resident memory's growth over
# the measuring time. The all-threads count also takes the threads that
# start or end while measured (both programs end some; see measure below).
# Sound goes to the null output. Goals: playing costs at most goodvibes' CPU
# in the same run; idle at most 0.1 % of a core. The launch time includes
# the demo service's own start (about 0.3 s: it makes its certificate
# authority first); the first frame does not. The load average is printed
# with the figures: on a shared machine compare heads measured back to back,
# pinned to the same cores (taskset -c 4-7 bench/app_window_bench.sh).
# Better still, BENCH_BESIDE names another build (an older head): its window
# runs at the same time against its own demo service, idle and playing, and
# is measured over the same seconds, so both heads and goodvibes share one
# load. BENCH_CATALOGUE names a catalogue folder for the demo services (one
# whose demo.json says "secondsPerTitle": 3 gives a title every 3 s);
# BENCH_STARTS=0 skips the launches and BENCH_FRAME_SCALES="" the frames.
#
# Usage: bench/app_window_bench.sh [BUILD_DIR]   (needs Xvfb, python3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
demo=$build/vantuo-demo-service
app=$build/vantuo
seconds=${BENCH_SECONDS:-60}
starts=${BENCH_STARTS:-5}
beside=${BENCH_BESIDE:-}
catalogue=()
[ -z "${BENCH_CATALOGUE:-}" ] || catalogue=(--catalogue "$BENCH_CATALOGUE")
for program in "$demo" "$app" ${beside:+"$beside/vantuo-demo-service" "$beside/vantuo"}; do
  [ -x "$program" ] || { echo "no $program (build first)" >&2; exit 1; }
done
command -v Xvfb > /dev/null || { echo "missing Xvfb (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d /tmp/vantuo-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export VANTUO_AUDIO_OUTPUT=null
tick=$(getconf CLK_TCK)

peak_kb() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
# "cpu% main-wakeups/s all-wakeups/s started ended" of a pid over the
# measuring time: CPU ticks (user + system, every thread, the ended ones
# too), the voluntary switches (each one wake-up after a sleep) of the main
# thread and of all threads, and how many threads started and ended
# meanwhile. The kernel keeps no switch count for a process, only one per
# thread, and a thread's count goes with it: the threads are therefore read
# every half second, one that started meanwhile counts from zero and one
# that ended up to its last reading (at most half a second of its wake-ups
# is missed). A thread is known by its id and its start time, so a reused
# id is another thread.
measure() {
  python3 - "$1" "$seconds" "$tick" << 'PY'
import os, sys, time
pid, seconds, hz = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
def cpu_ticks():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
def threads():
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                started = f.read().rsplit(")", 1)[1].split()[19]
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        found[(int(tid), started)] = int(line.split()[1])
        except OSError:
            pass  # it ended while being read
    return found
def rss():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1])
    return 0
try:
    rss0 = rss()
    c0, first = cpu_ticks(), threads()
    begin = time.monotonic()
    last, now = dict(first), first
    while time.monotonic() - begin < seconds:
        time.sleep(min(0.5, max(0.0, seconds - (time.monotonic() - begin))))
        now = threads()
        last.update(now)
    c1, elapsed = cpu_ticks(), time.monotonic() - begin
except OSError:
    print("- - - - - -")  # the program ended
    sys.exit()
woke = {key: count - first.get(key, 0) for key, count in last.items()}
main = sum(n for (tid, _), n in woke.items() if tid == pid)
print("%.3f %.2f %.2f %d %d %d" % (100 * (c1 - c0) / hz / elapsed, main / elapsed, sum(woke.values()) / elapsed,
                                sum(key not in first for key in last), sum(key not in now for key in first),
                                rss() - rss0))
PY
}
# The program the demo service runs (its child), once it is there.
child_of() {
  local parent=$1 child=""
  for _ in $(seq 100); do
    child=$(cat /proc/"$parent"/task/*/children 2> /dev/null | awk '{print $1}')
    [ -n "$child" ] && { echo "$child"; return; }
    sleep 0.1
  done
  return 1
}

echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== launch to the tab interface (headless), $starts starts"
for i in $(seq "$starts"); do
  start=$(date +%s.%N)
  "$demo" "${catalogue[@]}" --exec "$app" --screenshot "$work/shot.png" --after 2 2>&1 |
    while IFS= read -r line; do
      case "$line" in
        *'shown: tab interface'*) awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "  %.3f s\n", e - s}' ;;
      esac
    done
done

display=""
for n in $(seq 200 240); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 800x900x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

# The demo service on its own: its environment, then window programs
# started directly, so their own start is what is timed.
"$demo" "${catalogue[@]}" > "$work/demo.env" 2> "$work/demo.log" &
pids+=($!)
for _ in $(seq 100); do grep -q '^export VANTUO_HOME' "$work/demo.env" 2> /dev/null && break; sleep 0.1; done
echo "== launch to the first frame in the window, $starts starts (a new user each)"
for i in $(seq "$starts"); do
  mkdir -m 700 "$work/home$i"
  out=$(
    set +u
    eval "$(grep '^export ' "$work/demo.env")"
    export VANTUO_HOME=$work/home$i DISPLAY=$display
    python3 - "$app" << 'PY'
import ctypes, subprocess, sys, time
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage = None
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint32))]
d = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(d)
# The window (375 x 667 points, one pixel each) is centred on the 800x900 screen.
points = [(400 + dx, 450 + dy) for dx in (-150, 0, 150) for dy in (-300, -150, 0, 150, 300)]
def sample():
    out = []
    for x, y in points:
        img = x11.XGetImage(d, root, x, y, 1, 1, 0xFFFFFFFF, 2)
        out.append(ctypes.cast(img, ctypes.POINTER(XImage)).contents.data[0] & 0xFFFFFF if img else None)
    return out
before = sample()
start = time.monotonic()
child = subprocess.Popen([sys.argv[1]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
took = None
while time.monotonic() - start < 20:
    now = sample()
    if any(v is not None and v != b and v != 0 for v, b in zip(now, before)):
        took = time.monotonic() - start
        break
    time.sleep(0.005)
child.terminate()
child.wait()
print("%.3f s" % took if took is not None else "no frame within 20 s")
PY
  )
  echo "  $out"
done

(
  set +u
  eval "$(grep '^export ' "$work/demo.env")"
  frame_bench=$build/bench/app_frame_bench
  if [ -x "$frame_bench" ]; then
    for scale in ${BENCH_FRAME_SCALES-2}; do
      export VANTUO_HOME=$work/frames$scale
      mkdir -m 700 "$VANTUO_HOME"
      echo "== frames on the pad at scale $scale (app_frame_bench)"
      "$frame_bench" pad "$scale" 2> /dev/null | sed 's/^/  /'
    done
  fi
)

# The peer: goodvibes with its own session bus and settings (output into a
# fakesink that keeps real time), and the Icecast mount it plays.
peer=""
if command -v goodvibes > /dev/null && command -v goodvibes-client > /dev/null && command -v icecast2 > /dev/null &&
  command -v ffmpeg > /dev/null && command -v dbus-daemon > /dev/null; then
  port=$((20000 + RANDOM % 40000))
  chmod 0777 "$work"
  mkdir -p "$work/icelog" && chmod 0777 "$work/icelog"
  changeowner=""
  [ "$(id -u)" -eq 0 ] && changeowner="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
  cat > "$work/icecast.xml" << XML
<icecast><location>loopback</location><admin>bench@localhost</admin>
<limits><clients>8</clients><sources>2</sources><queue-size>524288</queue-size><client-timeout>30</client-timeout>
<header-timeout>15</header-timeout><source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>
<burst-size>65535</burst-size></limits>
<authentication><source-password>bench-source</source-password><relay-password>bench-relay</relay-password>
<admin-user>admin</admin-user><admin-password>bench-admin</admin-password></authentication>
<hostname>127.0.0.1</hostname><listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>$work/icelog</logdir>
<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
<security><chroot>0</chroot>$changeowner</security></icecast>
XML
  icecast2 -c "$work/icecast.xml" > "$work/icecast.out" 2>&1 &
  pids+=($!)
  sleep 1
  ffmpeg -hide_banner -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=44100" -ac 1 \
    -c:a libmp3lame -b:a 96k -content_type audio/mpeg -f mp3 \
    "icecast://source:bench-source@127.0.0.1:$port/peer.mp3" > "$work/source.out" 2>&1 &
  pids+=($!)
  mkdir -p "$work/peer/config/glib-2.0/settings" "$work/peer/data"
  printf "[io/gitlab/Goodvibes/Core]\npipeline-enabled=true\npipeline-string='fakesink sync=true'\n" \
    > "$work/peer/config/glib-2.0/settings/keyfile"
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address="unix:path=$work/peer/bus") || bus=""
  if [ -n "$bus" ]; then
    pids+=("$(sed -n 2p <<< "$bus")")
    export_peer() {
      export DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<< "$bus") XDG_CONFIG_HOME=$work/peer/config \
        XDG_DATA_HOME=$work/peer/data XDG_CACHE_HOME=$work/peer/cache GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
    }
    (export_peer; exec goodvibes > "$work/peer.log" 2>&1) &
    peer=$!
    pids+=("$peer")
  fi
fi
[ -n "$peer" ] || echo "  (no peer: goodvibes, goodvibes-client, icecast2, ffmpeg or dbus-daemon missing)" >&2
# All at the same time: "cpu% wakeups/s ..." of each into a file.
measure_both() {  # name
  local a b="" c=""
  measure "$window" > "$work/$1.window" &
  a=$!
  if [ -n "$peer" ]; then
    measure "$peer" > "$work/$1.peer" &
    b=$!
  fi
  if [ -n "$beside" ]; then
    measure "$beside_window" > "$work/$1.beside" &
    c=$!
  fi
  # Only these: the servers run in the background of this shell too.
  wait "$a"
  if [ -n "$b" ]; then wait "$b"; else echo "- - - - - -" > "$work/$1.peer"; fi
  if [ -n "$c" ]; then wait "$c"; else echo "- - - - - -" > "$work/$1.beside"; fi
}

DISPLAY=$display "$demo" "${catalogue[@]}" --exec "$app" > "$work/window.log" 2>&1 &
pids+=($!)
window=$(child_of "$!")
if [ -n "$beside" ]; then
  # Its own home, as the first window has the demo service's new one.
  mkdir -m 700 "$work/beside-home"
  DISPLAY=$display "$beside/vantuo-demo-service" "${catalogue[@]}" --home "$work/beside-home" \
    --exec "$beside/vantuo" > "$work/beside.log" 2>&1 &
  pids+=($!)
  beside_window=$(child_of "$!")
fi
# Idle means launched: the tab interface shown and its first content in.
for _ in $(seq 600); do grep -q 'shown: tab interface' "$work/window.log" && break; sleep 0.1; done
if [ -n "$beside" ]; then
  for _ in $(seq 600); do grep -q 'shown: tab interface' "$work/beside.log" && break; sleep 0.1; done
fi
sleep "${BENCH_SETTLE:-6}"
measure_both idle
read -r idle_cpu idle_wake idle_all idle_new idle_gone _ < "$work/idle.window"
read -r peer_idle_cpu peer_idle_wake peer_idle_all peer_idle_new peer_idle_gone _ < "$work/idle.peer"
read -r bes_idle_cpu bes_idle_wake bes_idle_all bes_idle_new bes_idle_gone _ < "$work/idle.beside"
# Space plays the prepared station (X test extension through Xlib), in the
# window that has the focus: the one beside gets it first.
press_space() {
  python3 - "$display" "${1:-}" << 'PY'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6"); xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
d = x11.XOpenDisplay(sys.argv[1].encode())
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
if len(sys.argv) > 2 and sys.argv[2]:
    x11.XSetInputFocus(d, int(sys.argv[2]), 1, 0); x11.XSync(d, 0)
code = x11.XKeysymToKeycode(d, 0x20)
xtst.XTestFakeKeyEvent(d, code, 1, 0); xtst.XTestFakeKeyEvent(d, code, 0, 0); x11.XFlush(d)
PY
}
# The X window of a program (by its process id, through _NET_WM_PID).
x_window_of() {
  python3 - "$display" "$1" << 'PY'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
d = x11.XOpenDisplay(sys.argv[1].encode())
want, atom = int(sys.argv[2]), x11.XInternAtom(d, b"_NET_WM_PID", 0)
def walk(w):
    kind, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x11.XGetWindowProperty(d, w, atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                              ctypes.byref(after), ctypes.byref(data)) == 0 and n.value == 1:
        if ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] == want:
            return w
    root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
    for i in range(count.value):
        found = walk(children[i])
        if found:
            return found
    return 0
print(walk(x11.XDefaultRootWindow(d)))
PY
}
if [ -n "$beside" ]; then
  press_space "$(x_window_of "$beside_window")"
  sleep 1
  press_space "$(x_window_of "$window")"
else
  press_space
fi
[ -z "$peer" ] || (export_peer; goodvibes-client play "http://127.0.0.1:$port/peer.mp3" > /dev/null 2>&1) ||
  echo "  (goodvibes did not take the station)" >&2
sleep 4
grep -q ': playing' "$work/window.log" || echo "  (the window did not start playing; see $work/window.log)" >&2
[ -z "$beside" ] || grep -q ': playing' "$work/beside.log" ||
  echo "  (the window beside did not start playing; see $work/beside.log)" >&2
measure_both playing
read -r play_cpu play_wake play_all play_new play_gone play_grown < "$work/playing.window"
read -r peer_play_cpu peer_play_wake peer_play_all peer_play_new peer_play_gone _ < "$work/playing.peer"
read -r bes_play_cpu bes_play_wake bes_play_all bes_play_new bes_play_gone bes_play_grown < "$work/playing.beside"
bes_peak=0
[ -z "$beside" ] || { bes_peak=$(peak_kb "$beside_window"); kill "$beside_window" 2> /dev/null || true; }
peer_peak=0
[ -z "$peer" ] || { peer_peak=$(peak_kb "$peer"); kill "$peer" 2> /dev/null || true; }
window_peak=$(peak_kb "$window")
kill "$window" 2> /dev/null || true

"$demo" --exec "$app" play --station 3001 --output null --seconds 0 > "$work/terminal.log" 2>&1 &
pids+=($!)
terminal=$(child_of "$!")
sleep 4
read -r term_cpu term_wake term_all term_new term_gone _ < <(measure "$terminal")
term_peak=$(peak_kb "$terminal")
kill "$terminal" 2> /dev/null || true

echo "== over $seconds s each (load average $(cut -d' ' -f1-3 /proc/loadavg)); the peer at the same time"
echo "   wk/s: wake-ups a second (voluntary context switches) of the main thread and of all threads;"
echo "   thr +/-: threads started and ended while measured"
mb() { [ "$1" = - ] && echo - || awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
row() { printf "%-22s %7s %9s %9s %7s %7s | %11s %9s %9s %7s %7s\n" "$@"; }
row "case" "CPU %" "main wk/s" "all wk/s" "thr +/-" "peak MB" "goodvibes %" "main wk/s" "all wk/s" "thr +/-" "peak MB"
row "window, idle" "$idle_cpu" "$idle_wake" "$idle_all" "$idle_new/$idle_gone" "-" \
  "$peer_idle_cpu" "$peer_idle_wake" "$peer_idle_all" "$peer_idle_new/$peer_idle_gone" "-"
row "window, playing" "$play_cpu" "$play_wake" "$play_all" "$play_new/$play_gone" "$(mb "$window_peak")" \
  "$peer_play_cpu" "$peer_play_wake" "$peer_play_all" "$peer_play_new/$peer_play_gone" "$([ -n "$peer" ] && mb "$peer_peak" || echo -)"
if [ -n "$beside" ]; then
  row "beside, idle" "$bes_idle_cpu" "$bes_idle_wake" "$bes_idle_all" "$bes_idle_new/$bes_idle_gone" "-" "" "" "" "" ""
  row "beside, playing" "$bes_play_cpu" "$bes_play_wake" "$bes_play_all" "$bes_play_new/$bes_play_gone" \
    "$(mb "$bes_peak")" "" "" "" "" ""
fi
row "terminal (vantuo play)" "$term_cpu" "$term_wake" "$term_all" "$term_new/$term_gone" "$(mb "$term_peak")" "" "" "" "" ""
awk -v i="$idle_cpu" 'BEGIN { printf "idle: %.3f %% of a core (goal <= 0.1 %%: %s)\n", i, (i <= 0.1 ? "met" : "missed") }'
[ -z "$peer" ] || awk -v a="$play_cpu" -v b="$peer_play_cpu" -v w="$play_all" -v p="$peer_play_all" 'BEGIN {
  if (b > 0) printf "playing: window / goodvibes CPU %.2fx (goal <= 1.0x: %s)\n", a / b, (a / b <= 1.0 ? "met" : "missed")
  if (p > 0) printf "playing: window / goodvibes wake-ups of all threads %.2fx\n", w / p }'
[ -z "$play_grown" ] || awk -v g="$play_grown" 'BEGIN { printf "playing: the window\x27s resident memory grew %.2f MiB\n", g / 1024 }'
if [ -n "$beside" ]; then
  awk -v a="$bes_play_cpu" -v b="$peer_play_cpu" -v w="$play_cpu" -v g="$bes_play_grown" 'BEGIN {
    if (b > 0) printf "playing: beside / goodvibes CPU %.2fx\n", a / b
    if (a > 0) printf "playing: window / beside CPU %.2fx\n", w / a
    printf "playing: the window beside grew %.2f MiB\n", g / 1024 }'
fi
