#!/bin/bash
# Regenerates ring_errors.trc: a Token Ring of eight stations (10:00:5A:00:00:01 to :08, each
# the downstream neighbour of the one before, :01 the active monitor) polled twice, and soft
# error reports to the Ring Error Monitor: :03 reports burst errors against :02, :06 line errors
# against :05, :04 internal errors, :07 receiver congestion and :08 a transmit abort; and a few
# LLC frames between :01 and :02. Frames are written as text, then text2pcap (link type 6,
# IEEE 802.5) and editcap write the Sniffer trace. Needs python3, text2pcap and editcap.
# Usage: make_ring_errors.sh [output folder]
set -euo pipefail

out_dir=$(cd "${1:-$(dirname "$0")}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - >"$work/ring.txt" <<'PY'
def sta(n):
    return [0x10, 0x00, 0x5A, 0x00, 0x00, n]

ALL_STATIONS = [0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF]
REM = [0xC0, 0x00, 0x00, 0x00, 0x00, 0x08]

def frame(fc, dst, src, rest):
    return [0x10, fc] + dst + src + rest

def monitor(active, src, naun):
    # Major vector: length, class, command (AMP 0x05, SMP 0x06), the physical location, then
    # the upstream neighbour at frame offset 26.
    rest = [0] * 18
    rest[1] = 18
    rest[3] = 0x05 if active else 0x06
    rest[4:10] = [6, 0x0B, 0, 0, 0, 0]
    rest[10:12] = [8, 0x02]
    rest[12:18] = naun
    return frame(0x05 if active else 0x06, ALL_STATIONS, src, rest)

def soft_error(src, naun, line=0, internal=0, burst=0, ac=0, abort=0, lost=0, congestion=0,
               copied=0, frequency=0, token=0):
    isolating = [8, 0x2D, line, internal, burst, ac, abort, 0]
    non_isolating = [8, 0x2E, lost, congestion, copied, frequency, token, 0]
    location = [6, 0x0B, 0, 0, 0, 0]
    neighbour = [8, 0x02] + naun
    body = isolating + non_isolating + location + neighbour
    rest = [0, 4 + len(body), 0x40, 0x29] + body
    return frame(0x00, REM, src, rest)

def llc(dst, src, n):
    return frame(0x40, dst, src, [0xF0, 0xF0, 0x03] + list(range(n)))

frames = []
for cycle in range(2):
    frames.append(monitor(True, sta(1), sta(8)))
    for n in range(2, 9):
        frames.append(monitor(False, sta(n), sta(n - 1)))
frames += [
    soft_error(sta(3), sta(2), burst=4, line=1),
    soft_error(sta(6), sta(5), line=7),
    soft_error(sta(4), sta(3), internal=2),
    soft_error(sta(7), sta(6), congestion=3),
    soft_error(sta(8), sta(7), abort=5, token=1),
]
for i in range(4):
    frames.append(llc(sta(2), sta(1), 40 + i))
    frames.append(llc(sta(1), sta(2), 60 + i))

for i, f in enumerate(frames):
    seconds = 0.01 * (i + 1)
    print("10:00:%09.6f 0000 %s" % (seconds, " ".join("%02x" % b for b in f)))
PY
text2pcap -q -l 6 -t "%H:%M:%S.%f" "$work/ring.txt" "$work/ring.pcap"
editcap -F ngsniffer "$work/ring.pcap" "$out_dir/ring_errors.trc"
echo "written $out_dir/ring_errors.trc"
