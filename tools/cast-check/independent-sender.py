#!/usr/bin/python3
"""Drives the demo's cast receiver with an independent sender.

Run through the demo service, which names its receiver in
VANTUO_CAST_RECEIVERS ("Vantuo Demo Receiver=127.0.0.1:PORT", last):

    vantuo-demo-service --exec /usr/bin/python3 tools/cast-check/independent-sender.py

Connects, launches the default media receiver and loads a live stream, then
pauses, plays, stops the media and stops the application, checking the
receiver's status after each step. Prints one line a step and a closing
"N passed, N failed" line; exits non-zero on a failure. Every wait is
bounded.
"""

import logging
import os
import sys
import threading
import time

# A step ends as soon as its status comes; the bound only has to outlast a
# sanitized demo beside the rest of the suite on busy cores, as the tests'
# shared two-minute bound does.
STEP_TIMEOUT = 120


def demo_receiver():
    entries = [e.strip() for e in os.environ.get("VANTUO_CAST_RECEIVERS", "").split(",") if e.strip()]
    if not entries:
        raise SystemExit("VANTUO_CAST_RECEIVERS names no receiver: run this through vantuo-demo-service --exec")
    name, _, address = entries[-1].rpartition("=")
    host, _, port = address.rpartition(":")
    return name or "Demo", host, int(port)


def wait_until(what, check):
    deadline = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def serialise_writes(socket_client):
    """One message at a time on the sender's TLS socket.

    The library writes from its worker thread (heartbeats, channel connects
    after a launch) and from the caller's (load, pause) at once; on busy
    cores the two writes interleave inside OpenSSL, the records' MACs no
    longer match, and the receiver, as any TLS peer must, ends the
    connection with "bad record mac". A lock around each message keeps the
    records whole; re-entrant, as sending on a new channel first sends its
    connect.
    """
    lock = threading.RLock()
    send = socket_client.SocketClient.send_message

    def send_message(self, *args, **kwargs):
        with lock:
            return send(self, *args, **kwargs)

    socket_client.SocketClient.send_message = send_message


def main():
    try:
        import pychromecast
        import pychromecast.socket_client
    except ImportError:
        print("independent-sender: python3-pychromecast is not installed (scripts/setup installs it)")
        return 1
    serialise_writes(pychromecast.socket_client)
    logging.basicConfig(level=logging.WARNING)
    name, host, port = demo_receiver()
    cast = pychromecast.get_chromecast_from_host((host, port, None, "Vantuo Demo", name), tries=1, timeout=STEP_TIMEOUT)
    media = cast.media_controller
    url = os.environ.get("VANTUO_DEMO_STATION_URL", "http://127.0.0.1:9/live.mp3")

    def player_state():
        return media.status.player_state if media.status else None

    def load():
        media.play_media(url, "audio/mpeg", title="Independent sender", stream_type="LIVE")
        wait_until("PLAYING after the load", lambda: player_state() == "PLAYING")

    def pause():
        media.pause()
        wait_until("PAUSED", lambda: player_state() == "PAUSED")

    def play():
        media.play()
        wait_until("PLAYING again", lambda: player_state() == "PLAYING")

    def stop_media():
        media.stop()
        wait_until("IDLE after the media stop", lambda: player_state() == "IDLE")
        assert media.status.idle_reason == "CANCELLED", media.status.idle_reason

    def stop_application():
        cast.quit_app()
        wait_until("no application running", lambda: cast.status is not None and not cast.status.app_id)

    steps = [
        ("connect", lambda: (cast.wait(timeout=STEP_TIMEOUT), wait_until("a receiver status", lambda: cast.status))),
        ("launch and load", load),
        ("pause", pause),
        ("play", play),
        ("media stop", stop_media),
        ("stop the application", stop_application),
    ]
    passed = failed = 0
    for title, step in steps:
        try:
            step()
            passed += 1
            print("ok: " + title, flush=True)
        except Exception as error:  # a step that fails ends the run
            failed += 1
            print("FAILED: %s: %s" % (title, error), flush=True)
            break
    cast.disconnect(timeout=STEP_TIMEOUT)
    print("%d passed, %d failed" % (passed, failed + len(steps) - passed - failed))
    return 0 if passed == len(steps) else 1


if __name__ == "__main__":
    sys.exit(main())
