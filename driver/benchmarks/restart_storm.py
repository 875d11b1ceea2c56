#!/usr/bin/env python3
"""Quick capture restarts against a running vaned, as an analyzer stopped and started at once.

Each round connects, opens and attaches the adapter, maps a receive ring (32 MiB unless --ring-mib
says otherwise), sets the packet filter that wants frames, holds the capture 0 to --hold seconds
and ends it in turn: by close; by the filter 0, then close; by a reset (RST); by close with a
request still in flight. The next round connects once the last has ended. Meanwhile vaned's
mappings are sampled every 0.1 s (--vaned-pid): the largest kernel ring seen (a mapping of a
packet socket) and how often one was larger than --ring-limit-mib.

    restart_storm.py --socket PATH --adapter NAME [--rounds N] [--ring-mib N] [--hold S]
                     [--vaned-pid PID] [--ring-limit-mib N] [--as-user NAME]

With --as-user (run as root) the restarts are made by a child acting as that user, while the
mappings are still read as root.

Prints the refusals (step, status), the slowest start and the mapping figures; exits 1 when a
start was refused or a kernel ring past the limit was seen.
"""

import argparse
import array
import os
import pwd
import random
import socket
import struct
import sys
import threading
import time

MAGIC = 0x454E4156
OPEN, ATTACH, ADAPTER_REQUEST, MAP_RING = 0x80000000, 0x80000008, 0x80000010, 0x8000001F
OID_PACKET_FILTER, OID_RCV_OK = 0x0001010E, 0x00020102
NOTICE_ID = 0


class Refused(Exception):
    pass


def oid_request(kind, oid, value=0):
    block = bytearray(556)
    struct.pack_into("<IIII", block, 20, kind, oid, 0, 4)
    struct.pack_into("<I", block, 44, value)
    return bytes(block)


class Client:
    def __init__(self, path):
        self.fds = []  # the rings' descriptors, closed with the connection
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.settimeout(120)
        self.s.connect(path)
        hello = self.read(12)
        if struct.unpack_from("<I", hello, 8)[0] != 0:
            raise Refused("hello %#x" % struct.unpack_from("<I", hello, 8)[0])
        self.next_id = 1

    def read(self, n):
        data = b""
        while len(data) < n:
            chunk, fds, _, _ = socket.recv_fds(self.s, n - len(data), 4)
            if not chunk:
                raise Refused("connection ended")
            self.fds += fds
            data += chunk
        return data

    def send(self, code, data, output=0):
        rid = self.next_id
        self.next_id += 1
        self.s.sendall(struct.pack("<IIIIII", MAGIC, rid, code, len(data), output, 0) + data)
        return rid

    def call(self, code, data, output=0, step=""):
        rid = self.send(code, data, output)
        while True:
            _, got, status, n = struct.unpack("<IIII", self.read(16))
            body = self.read(n) if n else b""
            if got == NOTICE_ID:
                continue  # still working, or why the connection ends (the next read says)
            if got != rid:
                continue
            if status != 0:
                raise Refused("%s status %#x" % (step, status))
            return body

    def capture(self, adapter, ring_bytes):
        name = adapter.encode() + b"\0"
        self.call(OPEN, name, step="open")
        self.call(ATTACH, name, step="attach")
        self.call(MAP_RING, struct.pack("<I", ring_bytes), step="ring")
        answer = self.call(ADAPTER_REQUEST, oid_request(1, OID_PACKET_FILTER, 0x21), 556, "filter")
        ndis = struct.unpack_from("<I", answer, 0)[0]
        if ndis != 0:
            raise Refused("filter ndis %#x" % ndis)

    def close(self):
        for fd in self.fds:
            os.close(fd)
        self.fds = []
        self.s.close()


def kernel_rings(pid):
    """The sizes of vaned's mappings of packet sockets (the kernel's rings), in bytes."""
    sizes = []
    try:
        with open("/proc/%d/maps" % pid) as maps:
            for line in maps:
                fields = line.split()
                if len(fields) >= 6 and fields[5].startswith("socket:"):
                    lo, hi = (int(x, 16) for x in fields[0].split("-"))
                    sizes.append(hi - lo)
    except OSError:
        pass
    return sizes


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--socket", required=True)
    p.add_argument("--adapter", required=True)
    p.add_argument("--rounds", type=int, default=100)
    p.add_argument("--ring-mib", type=int, default=32)
    p.add_argument("--hold", type=float, default=0.3)
    p.add_argument("--vaned-pid", type=int)
    p.add_argument("--ring-limit-mib", type=float)
    p.add_argument("--as-user")
    a = p.parse_args()

    seen = {"largest": 0, "over": 0, "samples": 0}
    done = threading.Event()

    def sample():
        while not done.is_set():
            sizes = kernel_rings(a.vaned_pid)
            seen["samples"] += 1
            if sizes:
                seen["largest"] = max(seen["largest"], max(sizes))
                if a.ring_limit_mib and max(sizes) > a.ring_limit_mib * (1 << 20):
                    seen["over"] += 1
            time.sleep(0.1)

    sampler = threading.Thread(target=sample, daemon=True) if a.vaned_pid else None
    if sampler:
        sampler.start()
    if a.as_user:
        user = pwd.getpwnam(a.as_user)
        child = os.fork()
        if child == 0:
            os.setgroups([])
            os.setresgid(user.pw_gid, user.pw_gid, user.pw_gid)
            os.setresuid(user.pw_uid, user.pw_uid, user.pw_uid)
            refused = storm(a)
            os._exit(1 if refused else 0)
        _, status = os.waitpid(child, 0)
        refused = os.waitstatus_to_exitcode(status) != 0
    else:
        refused = storm(a)
    done.set()
    if sampler:
        sampler.join()
        print("vaned's largest kernel ring %.1f MiB in %d samples; %d samples over %s MiB"
              % (seen["largest"] / (1 << 20), seen["samples"], seen["over"], a.ring_limit_mib))
    sys.exit(1 if refused or seen["over"] else 0)


def storm(a):
    """The restarts; whether any was refused."""
    refusals, slowest = [], 0.0
    ends = ["close", "filter 0, close", "reset", "close with a request in flight"]
    for r in range(a.rounds):
        end = ends[r % len(ends)]
        t = time.monotonic()
        c = None
        try:
            c = Client(a.socket)
            c.capture(a.adapter, a.ring_mib << 20)
            slowest = max(slowest, time.monotonic() - t)
        except (Refused, OSError) as e:
            refusals.append((r, str(e), time.monotonic() - t))
        time.sleep(random.uniform(0, a.hold))
        if c is None:
            continue
        try:
            if end == "filter 0, close":
                c.call(ADAPTER_REQUEST, oid_request(1, OID_PACKET_FILTER, 0), 556, "filter 0")
            elif end == "reset":
                c.s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            elif end == "close with a request in flight":
                c.send(ADAPTER_REQUEST, oid_request(0, OID_RCV_OK), 556)
        except (Refused, OSError):
            pass
        c.close()
    for r, why, took in refusals:
        print("round %d refused: %s after %.2f s" % (r, why, took))
    print("%d of %d starts refused; slowest start %.2f s" % (len(refusals), a.rounds, slowest), flush=True)
    return bool(refusals)


if __name__ == "__main__":
    main()
