#!/usr/bin/env bash
# Plays one local Icecast mount with three players side by side and prints
# their CPU time and peak memory, and vantuo's CPU as a ratio of mpg123's,
# for each duration N, with the steady cost of both per second of audio
# (from 10 s, or a third of N, to a second before the end); then the time
# from start to the playing state of `vantuo play` beside the server's own
# delay to the first audio byte, and how many shared libraries
# `vantuo --version` loads:
#   vantuo play URL --output null --seconds N
#   mpg123 -q -o dummy URL         (stopped after N seconds)
#   ffmpeg -i URL -f null -        (stopped after N seconds)
# The mount is a 440 Hz tone, MP3 at 128 kbit/s and 44.1 kHz, from ffmpeg.
#
# Usage: bench/http_radio_bench.sh [path/to/vantuo]
# BENCH_SECONDS (default "30 120") lists the durations N, one run of the
# three each, then BENCH_PAIRS (default 5) runs of vantuo and mpg123 alone,
# side by side, whose median ratio is held against the goal; BENCH_STARTS
# (default 10) the number of start-up measurements.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
vantuo=${1:-${BUILD_DIR:-$root/build}/vantuo}
durations=${BENCH_SECONDS:-"30 120"}
starts=${BENCH_STARTS:-10}
[ -x "$vantuo" ] || { echo "no vantuo program at $vantuo (build first)" >&2; exit 1; }
for program in icecast2 ffmpeg mpg123 curl python3; do
  command -v "$program" > /dev/null || { echo "missing $program (scripts/setup installs it)" >&2; exit 1; }
done

# What the terminal program loads before main: the libraries it needs, and
# theirs (ldd lists them all, plus the loader and the vDSO, left out here).
count_libraries() { ldd "$1" | grep -c '=> /' || true; }
window="$(dirname "$vantuo")/vantuo-window"
echo "vantuo --version loads $(count_libraries "$vantuo") shared libraries$([ -x "$window" ] &&
  echo "; the window program $(count_libraries "$window")")"
toolkit=$(ldd "$vantuo" | grep -oE 'lib(cairo|pango[a-z0-9]*|rsvg|gio|SDL2|pulse|X11|wayland)[-a-z0-9.]*\.so' | sort -u | tr '\n' ' ' || true)
[ -z "$toolkit" ] || echo "  of the window's: $toolkit"

work=$(mktemp -d /tmp/vantuo-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port_free() { ! (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }
port=0
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if port_free "$candidate"; then port=$candidate; break; fi
done
[ "$port" -ne 0 ] || { echo "no free port" >&2; exit 1; }

# Icecast refuses to run as root unless it changes owner.
chmod 0777 "$work"
mkdir -p "$work/log" && chmod 0777 "$work/log"
changeowner=""
[ "$(id -u)" -eq 0 ] && changeowner="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
cat > "$work/icecast.xml" << EOF
<icecast>
<location>loopback</location><admin>bench@localhost</admin>
<limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>
<client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>
<burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>
<authentication><source-password>bench-source</source-password><relay-password>bench-relay</relay-password>
<admin-user>admin</admin-user><admin-password>bench-admin</admin-password></authentication>
<hostname>127.0.0.1</hostname>
<listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>$work/log</logdir>
<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
<security><chroot>0</chroot>$changeowner</security>
</icecast>
EOF
icecast2 -c "$work/icecast.xml" > "$work/icecast.out" 2>&1 &
pids+=($!)
url="http://127.0.0.1:$port/bench.mp3"
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
ffmpeg -hide_banner -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=44100" \
  -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 -ice_name "Vantuo Bench" -ice_genre "Bench" \
  "icecast://source:bench-source@127.0.0.1:$port/bench.mp3" > "$work/source.out" 2>&1 &
pids+=($!)
for _ in $(seq 150); do
  code=$(curl -s -o /dev/null -m 1 -w '%{http_code}' "$url" || true)
  [ "$code" = 200 ] && break
  sleep 0.1
done
[ "$code" = 200 ] || { echo "the mount did not come up" >&2; cat "$work"/*.out >&2; exit 1; }

# User and system time to the microsecond (GNU time rounds to 10 ms, a tenth
# of what a player spends over 30 s), peak resident KB and wall seconds, of
# the command and what it waited for. The peak is the largest VmHWM of the
# command's processes, read every 50 ms while they run: the child's own
# ru_maxrss would start from the forked Python's (about 10 MB), which exec
# hands on to it.
measure() {  # name, command...
  local name=$1
  shift
  python3 -c '
import os, sys, time
def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out
def hwm(pid):
    try:
        # Not the forked Python itself, before its exec.
        with open("/proc/%d/comm" % pid) as f:
            if f.read().startswith("python"):
                return 0
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
peak = 0
while True:
    done, _, usage = os.wait4(pid, os.WNOHANG)
    if done:
        break
    peak = max([peak] + [hwm(p) for p in tree(pid)])
    time.sleep(0.05)
with open(sys.argv[1], "w") as out:
    out.write("%.4f %.4f %d %.2f\n" % (usage.ru_utime, usage.ru_stime, peak, time.monotonic() - start))
' "$work/$name.time" "$@" > "$work/$name.out" 2> "$work/$name.err" || true
}
# Nanoseconds of CPU a process's threads have run so far (the scheduler's own
# count, finer than the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
cpu_of() { read -r user sys _ < <(tail -1 "$work/$1.time"); echo "$user $sys" | awk '{ print $1 + $2 }'; }

# The CPU ratio of vantuo to mpg123 over `seconds`, as the median of
# BENCH_PAIRS (default 5) runs of the two side by side, alternating which
# starts first: one run on a shared machine can be far off (1.4x in one run
# where the median of five was 1.0x). Goals: at most mpg123's CPU over 30 s
# (where loading weighs most), 0.8 of it over 120 s.
median_ratio() {  # seconds
  local seconds=$1 pairs=${BENCH_PAIRS:-5} i first second who
  local -a ratios=() started=()
  for i in $(seq "$pairs"); do
    if [ $((i % 2)) -eq 1 ]; then first=vantuo; second=mpg123; else first=mpg123; second=vantuo; fi
    started=()
    for who in $first $second; do
      if [ "$who" = vantuo ]; then
        measure pair-vantuo "$vantuo" play "$url" --output null --seconds "$seconds" &
      else
        measure pair-mpg123 timeout "$seconds" mpg123 -q -o dummy "$url" &
      fi
      started+=($!)
    done
    # Only the two: Icecast and its source run in this shell's background.
    wait "${started[@]}"
    ratios+=("$(awk -v v="$(cpu_of pair-vantuo)" -v m="$(cpu_of pair-mpg123)" 'BEGIN { printf "%.2f", (m > 0 ? v / m : 0) }')")
  done
  local goal=0.8
  [ "$seconds" -le 30 ] && goal=1.0
  printf '%s\n' "${ratios[@]}" | sort -n | awk -v n="$seconds" -v g="$goal" -v all="${ratios[*]}" -v p="$pairs" '
    { r[NR] = $1 }
    END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
          printf "vantuo/mpg123 CPU over %d s, median of %d alternated pairs: %.2fx (%s; goal <= %.1fx: %s)\n",
            n, p, m, all, g, (m <= g ? "met" : "missed") }'
}

paired_run() {  # seconds
  local seconds=$1
  echo
  echo "Mount $url; $seconds s per player, all three at once."
  measure vantuo "$vantuo" play "$url" --output null --seconds "$seconds" &
  local p1=$!
  # vantuo's threads, a second before it ends: CPU time of each (main thread
  # first; the audio queue's thread is named "audio queue").
  (
    sleep $((seconds - 1))
    timer=$(pgrep -P "$p1" | head -1)
    player=$(pgrep -P "${timer:-0}" | head -1)
    [ -n "$player" ] || exit 0
    tick=$(getconf CLK_TCK)
    for task in /proc/"$player"/task/*; do
      read -r name < "$task/comm" || continue
      stat=$(< "$task/stat") || continue
      # Fields after the name: state is 3rd, utime 14th, stime 15th overall.
      set -- ${stat##*) }
      awk -v t="${task##*/}" -v n="$name" -v u="${12}" -v s="${13}" -v hz="$tick" \
        'BEGIN { printf "  thread %-7s %-12s %6.2f s\n", t, n, (u + s) / hz }'
    done > "$work/threads.txt"
    # What it has mapped: an MP3 stream must not bring in FFmpeg.
    libs=$(awk '$6 ~ /\.so/ { print $6 }' /proc/"$player"/maps | sort -u)
    printf '  %d shared objects mapped; libavcodec %s\n' "$(wc -l <<< "$libs")" \
      "$(grep -q libavcodec <<< "$libs" && echo mapped || echo "not mapped")" >> "$work/threads.txt"
  ) &
  local p0=$!
  # Each player's CPU once it has played for a while, and again a second
  # before its end: the steady cost per second of audio, without the start.
  (
    from=$((seconds / 3 < 10 ? seconds / 3 : 10))
    [ "$((seconds - 1 - from))" -ge 5 ] || exit 0
    sleep "$from"
    v=$(pgrep -f -n "^$vantuo play $url" || true)
    m=$(pgrep -f -n "^mpg123 -q -o dummy $url" || true)
    [ -n "$v" ] && [ -n "$m" ] || exit 0
    v0=$(cpu_ns "$v") m0=$(cpu_ns "$m")
    sleep $((seconds - 1 - from))
    v1=$(cpu_ns "$v") m1=$(cpu_ns "$m")
    awk -v a="$from" -v b="$((seconds - 1))" -v v=$((v1 - v0)) -v m=$((m1 - m0)) 'BEGIN {
      n = b - a
      printf "steady CPU per second of audio (%d s to %d s): vantuo %.2f ms, mpg123 %.2f ms (%.2fx)\n",
        a, b, v / n / 1e6, m / n / 1e6, (m > 0 ? v / m : 0) }' > "$work/steady.txt"
  ) &
  local p4=$!
  measure mpg123 timeout "$seconds" mpg123 -q -o dummy "$url" &
  local p2=$!
  measure ffmpeg timeout -s INT "$seconds" ffmpeg -nostdin -hide_banner -loglevel error -i "$url" -f null - &
  local p3=$!
  wait $p0 $p1 $p2 $p3 $p4

  echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-8s %10s %10s %12s %9s\n' player "user s" "system s" "CPU %" "peak MB"
  for name in vantuo mpg123 ffmpeg; do
    read -r user sys rss wall < <(tail -1 "$work/$name.time")
    awk -v n="$name" -v u="$user" -v s="$sys" -v r="$rss" -v w="$wall" \
      'BEGIN { printf "%-8s %10.3f %10.3f %11.2f%% %9.1f\n", n, u, s, 100 * (u + s) / w, r / 1024 }'
  done
  awk -v v="$(cpu_of vantuo)" -v m="$(cpu_of mpg123)" -v n="$seconds" \
    'BEGIN { if (m > 0) printf "vantuo/mpg123 CPU over %d s, this run of three: %.2fx\n", n, v / m }'
  median_ratio "$seconds"
  # Goal: at most 15 MB resident.
  awk -v r="$(tail -1 "$work/vantuo.time" | cut -d' ' -f3)" \
    'BEGIN { printf "vantuo peak memory: %.1f MB (goal <= 15 MB: %s)\n", r / 1024, (r / 1024 <= 15 ? "met" : "missed") }'
  [ -s "$work/steady.txt" ] && cat "$work/steady.txt"
  if [ -s "$work/threads.txt" ]; then
    echo "vantuo by thread, 1 s before its end:"
    cat "$work/threads.txt"
  fi
  grep -q "state: playing" "$work/vantuo.out" || { echo "vantuo never played:" >&2; cat "$work/vantuo.out" "$work/vantuo.err" >&2; }
  rm -f "$work/threads.txt" "$work/steady.txt"
}
for seconds in $durations; do
  paired_run "$seconds"
done

# Start-up: from launching the program to its "state: playing" line.
echo
echo "Start to playing state (vantuo play, $starts runs):"
times=()
for _ in $(seq "$starts"); do
  t0=$(date +%s%N)
  elapsed=""
  while IFS= read -r line; do
    if [[ $line == *"state: playing"* ]]; then
      elapsed=$((($(date +%s%N) - t0) / 1000000))
      break
    fi
  done < <("$vantuo" play "$url" --output null --seconds 3 2>&1)
  times+=("${elapsed:-none}")
done
printf '  %s ms\n' "$(IFS=' '; echo "${times[*]}")"
printf '%s\n' "${times[@]}" | grep -v none | sort -n | awk '{ a[NR] = $1 } END { if (NR) printf "  median %d ms, worst %d ms (goal: median <= 400 ms: %s)\n", a[int((NR + 1) / 2)], a[NR], (a[int((NR + 1) / 2)] <= 400 ? "met" : "missed") }'

# What of that the server takes: from connecting to the first audio byte,
# for a bare client (no program to load, nothing to decode). Icecast hands a
# new listener its head and burst on its own schedule, so this part is the
# same for every player.
echo "Icecast's own delay, connect to the first audio byte (bare socket client, $starts runs):"
python3 - "$url" "$starts" << 'EOF'
import socket, statistics, sys, time, urllib.parse
address = urllib.parse.urlparse(sys.argv[1])
delays = []
for _ in range(int(sys.argv[2])):
    start = time.monotonic()
    with socket.create_connection((address.hostname, address.port), timeout=10) as s:
        s.sendall(("GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" % (address.path, address.hostname)).encode())
        received = b""
        # Until the head has ended and some of the body has come.
        while b"\r\n\r\n" not in received or received.endswith(b"\r\n\r\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            received += chunk
    delays.append(round((time.monotonic() - start) * 1000))
print("  %s ms" % " ".join(map(str, delays)))
print("  median %d ms" % statistics.median(delays))
EOF
