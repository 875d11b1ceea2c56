#!/usr/bin/env python3
"""What a user stopping and starting captures in a loop costs another user of the same adapter.

A fresh vaned captures on one end of a veth pair (10,000 Mb/s: the kernel ring of a 10 Gb/s link,
239 MiB) in a network namespace of its own, a ping every 2 ms coming from the other end. One busy
loop runs on each core (--busy N for another count). Then, first alone and then beside a loop of
stops (restart_storm.py run as another allowed user: connect, capture, hold 0 to --loop-hold
seconds, end in one of its four ways, again), an allowed user's probe does --rounds times:

    connect   from connect() to the daemon's hello
    start     open and attach, map a 32 MiB ring, packet filter 0x21 (directed and promiscuous),
              also shown each on its own
    change    packet filter 0x01 while its capture runs
    stop      packet filter 0
then closes and waits 0 to 0.1 s. Prints the median, 95th percentile and worst of each, alone and
beside the loop, and the difference of the 95th percentiles; exits 1 when a probe step was refused.

    neighbour_delay.py [--rounds N] [--busy N] [--loop-hold S] [--loops N] [--log FILE] BUILD_DIR

Needs root (network namespaces, the users' ids are numeric: no accounts are made).
"""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from restart_storm import (ADAPTER_REQUEST, ATTACH, MAP_RING, OID_PACKET_FILTER, OPEN, Client, Refused,  # noqa: E402
                           oid_request, storm)

PROBE_UID, LOOP_UID, LOOP_GID = 23701, 23702, 23700
STEPS = ["connect", "start", " open", " ring", " filter", "change", "stop"]


def as_user(uid):
    os.setgroups([])
    gid = uid if uid == PROBE_UID else LOOP_GID
    os.setresgid(gid, gid, gid)
    os.setresuid(uid, uid, uid)


def probe(path, adapter, rounds):
    """The probe's rounds: {step: [seconds]} and the refusals."""
    took = {s: [] for s in STEPS}
    refusals = []
    name = adapter.encode() + b"\0"

    def step(what, fn):
        t = time.monotonic()
        result = fn()
        took[what].append(time.monotonic() - t)
        return result

    def filter_set(c, value, what):
        answer = c.call(ADAPTER_REQUEST, oid_request(1, OID_PACKET_FILTER, value), 556, what)
        if struct.unpack_from("<I", answer, 0)[0] != 0:
            raise Refused("%s ndis %#x" % (what, struct.unpack_from("<I", answer, 0)[0]))

    def start(c):
        step(" open", lambda: (c.call(OPEN, name, step="open"), c.call(ATTACH, name, step="attach")))
        step(" ring", lambda: c.call(MAP_RING, struct.pack("<I", 32 << 20), step="ring"))
        step(" filter", lambda: filter_set(c, 0x21, "filter"))

    for r in range(rounds):
        c = None
        try:
            c = step("connect", lambda: Client(path))
            step("start", lambda: start(c))
            time.sleep(random.uniform(0.02, 0.1))
            step("change", lambda: filter_set(c, 0x01, "change"))
            time.sleep(random.uniform(0.02, 0.1))
            step("stop", lambda: filter_set(c, 0, "stop"))
        except (Refused, OSError) as e:
            refusals.append("round %d: %s" % (r, e))
        if c:
            c.close()
        time.sleep(random.uniform(0, 0.1))
    return took, refusals


def run_probe(path, adapter, rounds):
    """The probe in a child acting as the probe's user."""
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(read_end)
            as_user(PROBE_UID)
            took, refusals = probe(path, adapter, rounds)
            with os.fdopen(write_end, "w") as out:
                out.write(repr((took, refusals)))
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end) as src:
        text = src.read()
    os.waitpid(child, 0)
    return eval(text)  # our own child's repr of lists of floats and strings


def quantile(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, int(q * len(v)))] if v else float("nan")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=40)
    p.add_argument("--busy", type=int, default=os.cpu_count())
    p.add_argument("--loop-hold", type=float, default=0.05)
    p.add_argument("--loops", type=int, default=1, help="loops of stops beside the probe, each its own connection")
    p.add_argument("--loop-rounds", type=int, default=1000000, help="(to try the loop alone)")
    p.add_argument("--log", help="keep vaned's log in this file")
    p.add_argument("build")
    a = p.parse_args()
    vaned = os.path.join(a.build, "bin", "vaned")
    if os.getuid() != 0 or not os.access(vaned, os.X_OK):
        sys.exit("needs root and a build with vaned")

    tag = str(os.getpid())
    ns, peer = "ncnb" + tag, "ncnbp" + tag
    capif, peerif = "nbc" + tag, "nbp" + tag
    work = tempfile.mkdtemp(prefix="ncnb.")
    os.chmod(work, 0o755)
    sock = os.path.join(work, "vane.sock")
    procs = []

    def sh(*args):
        subprocess.run(args, check=True)

    try:
        sh("ip", "netns", "add", ns)
        sh("ip", "netns", "add", peer)
        sh("ip", "-n", ns, "link", "set", "lo", "up")
        sh("ip", "link", "add", capif, "netns", ns, "type", "veth", "peer", "name", peerif, "netns", peer)
        sh("ip", "-n", ns, "addr", "add", "10.77.0.1/24", "dev", capif)
        sh("ip", "-n", peer, "addr", "add", "10.77.0.2/24", "dev", peerif)
        sh("ip", "-n", ns, "link", "set", capif, "up")
        sh("ip", "-n", peer, "link", "set", peerif, "up")
        procs.append(subprocess.Popen(["ip", "netns", "exec", peer, "ping", "-q", "-i", "0.002", "10.77.0.1"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        log = open(os.path.join(work, "vaned.log"), "w")
        procs.append(subprocess.Popen(["ip", "netns", "exec", ns, vaned, "--socket", sock, "--allow-user",
                                       str(PROBE_UID), "--allow-group", str(LOOP_GID)], stderr=log))
        for _ in range(100):
            if os.path.exists(sock):
                break
            time.sleep(0.05)
        for _ in range(a.busy):
            procs.append(subprocess.Popen(["sh", "-c", "while :; do :; done"]))
        time.sleep(1)

        alone, refused = run_probe(sock, capif, a.rounds)
        loops = []
        for i in range(a.loops):
            child = os.fork()
            if child == 0:
                try:
                    sys.stdout = open(os.path.join(work, "loop%d.txt" % os.getpid()), "w")
                    as_user(LOOP_UID + i)  # each loop its own user, within its own share
                    capture = Client.capture

                    def counted(self, *args):  # one line a start, so that the loop's pace is known
                        capture(self, *args)
                        print(flush=True)
                    Client.capture = counted
                    storm(argparse.Namespace(socket=sock, adapter=capif, rounds=a.loop_rounds, ring_mib=32,
                                             hold=a.loop_hold))
                    sys.stdout.flush()
                finally:
                    os._exit(0)
            loops.append(child)
        time.sleep(2)
        beside, refused_beside = run_probe(sock, capif, a.rounds)
        for loop in loops:
            os.kill(loop, signal.SIGKILL)
            os.waitpid(loop, 0)
        loop_rounds = 0
        for name in os.listdir(work):
            if name.startswith("loop"):
                with open(os.path.join(work, name)) as f:
                    loop_rounds += sum(1 for _ in f)
        load = os.getloadavg()[0]
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL if proc.args[0] == "sh" else signal.SIGTERM)
        for proc in procs:
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
        if a.log:
            shutil.copy(os.path.join(work, "vaned.log"), a.log)
        subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "netns", "del", peer], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)

    print("%d rounds, %d busy loops, %d loop(s) of stops holding 0-%.2f s (%d starts), load %.1f" %
          (a.rounds, a.busy, a.loops, a.loop_hold, loop_rounds, load))
    print("%-8s %26s %26s %10s" % ("ms", "alone p50/p95/max", "beside p50/p95/max", "p95 diff"))
    for s in STEPS:
        fig = lambda v: "%7.1f %7.1f %8.1f" % (quantile(v, 0.5) * 1e3, quantile(v, 0.95) * 1e3, max(v or [0]) * 1e3)
        print("%-8s %26s %26s %10.1f" % (s, fig(alone[s]), fig(beside[s]),
                                          (quantile(beside[s], 0.95) - quantile(alone[s], 0.95)) * 1e3))
    for r in refused + refused_beside:
        print("refused:", r)
    sys.exit(1 if refused or refused_beside else 0)


if __name__ == "__main__":
    main()
