#!/usr/bin/env bash
# Regenerates the trace fixtures of the expert program's reader tests from real traffic.
#
# Two network namespaces joined by a veth pair (MTU 1500, checksum and segmentation offloads
# off, so every captured frame is a finished wire frame) exchange ICMP echoes, a small HTTP
# transfer and a few UDP datagrams; tcpdump captures them on one end. editcap converts the
# capture into the other analyzers' formats (Sniffer, also sliced; LANalyzer; Network Monitor
# 1.x), and tshark writes, per fixture, the table of frame numbers, times, lengths and captured
# lengths that the tests compare against.
#
# Needs root, iproute2, ethtool, tcpdump, python3, editcap and tshark. Run from anywhere:
#   sudo expert/tests/data/make-fixtures.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
nsa=twfx-a
nsb=twfx-b
cleanup() {
  [[ -n "${server_pid:-}" ]] && kill "$server_pid" 2>/dev/null || true
  ip netns del "$nsa" 2>/dev/null || true
  ip netns del "$nsb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$nsa"
ip netns add "$nsb"
ip link add twfx0 netns "$nsa" type veth peer name twfx1 netns "$nsb"
ip -n "$nsa" addr add 10.231.0.1/24 dev twfx0
ip -n "$nsb" addr add 10.231.0.2/24 dev twfx1
for side in "$nsa twfx0" "$nsb twfx1"; do
  set -- $side
  ip -n "$1" link set "$2" mtu 1500 up
  ip -n "$1" link set lo up
  ip netns exec "$1" ethtool -K "$2" tx off rx off tso off gso off gro off >/dev/null 2>&1 || true
done

mkdir -p "$work/www"
head -c 6000 /dev/urandom | base64 > "$work/www/page.txt"
ip netns exec "$nsb" python3 -m http.server 8080 --bind 10.231.0.2 --directory "$work/www" \
  >/dev/null 2>&1 &
server_pid=$!
sleep 1

ip netns exec "$nsa" tcpdump -i twfx0 -U -s 0 -w "$work/capture.pcap" >/dev/null 2>&1 &
dump_pid=$!
sleep 1
ip netns exec "$nsa" ping -c 3 -i 0.3 10.231.0.2 >/dev/null
ip netns exec "$nsa" curl -s -o /dev/null http://10.231.0.2:8080/page.txt
ip netns exec "$nsa" python3 - <<'PY'
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for i in range(4):
    s.sendto(b"tracewise fixture %d " % i * 10, ("10.231.0.2", 5353 + i))
    time.sleep(0.05)
PY
sleep 1
kill -INT "$dump_pid"
wait "$dump_pid" || true

cd "$work"
editcap -F ngsniffer capture.pcap "$here/veth.enc"
editcap -F ngsniffer -s 60 capture.pcap "$here/veth-sliced.enc"
editcap -F lanalyzer capture.pcap "$here/veth.tr1"
editcap -F netmon1 capture.pcap "$here/veth.cap"
for f in veth.enc veth-sliced.enc veth.tr1 veth.cap; do
  tshark -r "$here/$f" -T fields -E separator=' ' \
    -e frame.number -e frame.time_epoch -e frame.len -e frame.cap_len > "$here/$f.expected"
done
# Token Ring: a few hand-written frames (LLC/SNAP IP both ways, a MAC frame, a routed
# broadcast) through text2pcap and editcap.
cat > tokenring.txt <<'HEX'
10:00:00.000100 0000 10 40 c0 00 00 00 00 01 10 00 5a 01 02 03 aa aa 03 00 00 00 08 00 45 00 00 1c 00 01 00 00 40 11 00 00 0a 00 00 01 0a 00 00 02 04 00 00 35 00 08 00 00
10:00:00.250200 0000 10 40 10 00 5a 01 02 03 c0 00 00 00 00 01 aa aa 03 00 00 00 08 00 45 00 00 1c 00 02 00 00 40 11 00 00 0a 00 00 02 0a 00 00 01 00 35 04 00 00 08 00 00
10:00:01.500000 0000 10 05 c0 00 00 00 00 01 10 00 5a 01 02 03 00 12 00 05 02 00 05 08 00 0b 00 02 00 0e 10 00 5a 0a 0b 0c
10:00:03.000050 0000 10 40 ff ff ff ff ff ff 90 00 5a 01 02 03 02 82 f0 f0 03 aa bb cc
HEX
text2pcap -q -l 6 -t "%H:%M:%S.%f" tokenring.txt tokenring.pcap
editcap -F ngsniffer tokenring.pcap "$here/tokenring.trc"
tshark -r "$here/tokenring.trc" -T fields -E separator=' ' \
  -e frame.number -e frame.time_epoch -e frame.len -e frame.cap_len > "$here/tokenring.trc.expected"
echo "fixtures written to $here"
