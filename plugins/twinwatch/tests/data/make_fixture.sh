#!/bin/sh
# Makes duplicate.pcap, the duplicate address watcher's end-to-end fixture, from real traffic, and
# the reports expected from it. Run once as root; the outputs are checked in.
#
# Three hosts in network namespaces on one bridge: A and B both use 10.77.0.5 (MAC ...:0a and
# ...:0b), C is 10.77.0.9. A pings C, then B pings C, then C pings 10.77.0.5 and A once more; the
# bridge is captured with tcpdump. Two crafted 802.2 SNAP frames carrying IP are appended (C's
# address from a fourth MAC). Then tshark reads the file independently, and a few lines of Python
# work out the reports: the first MAC seen with each IP address is the reference, frames from or
# to the broadcast MAC and the addresses 0.0.0.0, 1.1.1.1 and 255.255.255.255 do not count;
# expected-suppressed.txt has each IP address's first conflict only, expected-all.txt every one.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tag=zwtw$$
br=${tag}br
cleanup() {
  for n in a b c br; do ip netns del ${tag}$n 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

ip netns add $br
ip -n $br link add br0 type bridge
ip -n $br link set br0 up
for h in a b c; do
  ip netns add ${tag}$h
  ip netns exec ${tag}$h sysctl -qw net.ipv6.conf.all.disable_ipv6=1
  ip link add v$h netns ${tag}$h type veth peer name p$h netns $br
  ip -n $br link set p$h master br0
  ip -n $br link set p$h up
done
ip netns exec $br sysctl -qw net.ipv6.conf.all.disable_ipv6=1
ip -n ${tag}a link set va address 02:00:00:00:00:0a
ip -n ${tag}b link set vb address 02:00:00:00:00:0b
ip -n ${tag}c link set vc address 02:00:00:00:00:0c
ip -n ${tag}a addr add 10.77.0.5/24 dev va
ip -n ${tag}b addr add 10.77.0.5/24 dev vb
ip -n ${tag}c addr add 10.77.0.9/24 dev vc
for h in a b c; do ip -n ${tag}$h link set v$h up; done
sleep 2

raw=$(mktemp)
ip netns exec $br tcpdump -i br0 -U -w "$raw" not ip6 2>/dev/null &
dump=$!
sleep 1
ip netns exec ${tag}a ping -c 2 -i 0.2 10.77.0.9 >/dev/null
ip netns exec ${tag}b ping -c 2 -i 0.2 10.77.0.9 >/dev/null
ip netns exec ${tag}c ping -c 2 -i 0.2 10.77.0.5 >/dev/null || true
ip netns exec ${tag}a ping -c 1 10.77.0.9 >/dev/null || true
sleep 1
kill $dump
wait $dump 2>/dev/null || true

python3 - "$raw" "$here/duplicate.pcap" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
out = bytearray(data)
def snap_ip(dst, src, ipsrc, ipdst):
    ip = bytes([0x45, 0, 0, 28, 0, 0, 0, 0, 64, 17, 0, 0]) + bytes(ipsrc) + bytes(ipdst) + bytes(8)
    llc = bytes([0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00]) + ip
    frame = bytes(dst) + bytes(src) + struct.pack('>H', len(llc)) + llc
    return frame + bytes(max(0, 60 - len(frame)))
c = [2, 0, 0, 0, 0, 0x0c]; d = [2, 0, 0, 0, 0, 0x0d]; a = [2, 0, 0, 0, 0, 0x0a]
last = 0
pos = 24
while pos + 16 <= len(data):
    sec, usec, incl, orig = struct.unpack('<IIII', data[pos:pos + 16])
    last = sec
    pos += 16 + incl
for i, frame in enumerate([snap_ip(a, d, [10, 77, 0, 9], [10, 77, 0, 5]), snap_ip(a, d, [10, 77, 0, 9], [10, 77, 0, 5])]):
    out += struct.pack('<IIII', last + 1, i, len(frame), len(frame)) + frame
open(sys.argv[2], 'wb').write(out)
PY
rm -f "$raw"

tshark -r "$here/duplicate.pcap" -T fields -e ip.src -e eth.src -e ip.dst -e eth.dst 2>/dev/null | python3 -c '
import sys
skip_ip = {"0.0.0.0", "1.1.1.1", "255.255.255.255"}
first = {}; reported = set(); suppressed = []; every = []
for line in sys.stdin:
    f = line.rstrip("\n").split("\t")
    if len(f) < 4 or not f[0]:
        continue
    ipsrc, macsrc, ipdst, macdst = (x.split(",")[0] for x in f[:4])
    if "ff:ff:ff:ff:ff:ff" in (macsrc, macdst):
        continue
    new = []
    for ip, mac in ((ipsrc, macsrc), (ipdst, macdst)):
        if ip in skip_ip:
            continue
        if ip not in first:
            new.append((ip, mac))
        elif first[ip] != mac:
            text = "Duplicate IP addresses detected! IP: %s; Physical 1: %s; Physical 2: %s" % (ip, mac, first[ip])
            every.append(text)
            if ip not in reported:
                suppressed.append(text)
                reported.add(ip)
    for ip, mac in new:
        first.setdefault(ip, mac)
open(sys.argv[1], "w").write("".join(t + "\n" for t in suppressed))
open(sys.argv[2], "w").write("".join(t + "\n" for t in every))
' "$here/expected-suppressed.txt" "$here/expected-all.txt"
echo "wrote $here/duplicate.pcap"
