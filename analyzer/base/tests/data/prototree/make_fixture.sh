#!/usr/bin/env bash
# Regenerates the protocol tree's classification fixture (ethernet.pcap, tokenring.pcap and
# their .expected files in this folder).
#
# Live part: two test hosts in network namespaces joined by a veth pair; real clients (ping,
# curl, getent through dnsmasq, a small Python client) talk to real servers (python3 http.server,
# dnsmasq for DNS and TFTP, the line servers of tiny_servers.py) over IPv4 and IPv6 while tcpdump
# records host A's side. build_fixture.py then appends frames crafted byte by byte for protocols
# that cannot be produced here and derives the expected paths of the live frames from tshark.
# Needs root, iproute2, tcpdump, tshark, dnsmasq, curl and python3. Removes everything it made.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "make_fixture.sh: needs root (it creates network namespaces)" >&2
  exit 1
fi
work=$(mktemp -d /tmp/ptree-fixture.XXXXXX)
A=ptree-a
B=ptree-b
pids=()
py=$(python3 -c 'import sys; print(sys.executable)')

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$A" 2>/dev/null || true
  ip netns del "$B" 2>/dev/null || true
  rm -rf "/etc/netns/$A"
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$A"
ip netns add "$B"
ip link add ptva netns "$A" type veth peer name ptvb netns "$B"
ip -n "$A" link set lo up
ip -n "$B" link set lo up
ip -n "$A" addr add 10.231.7.1/24 dev ptva
ip -n "$B" addr add 10.231.7.2/24 dev ptvb
ip -n "$A" -6 addr add fd00:7a::1/64 dev ptva nodad
ip -n "$B" -6 addr add fd00:7a::2/64 dev ptvb nodad
# Keep router solicitations and multicast listener reports out of the capture.
ip netns exec "$A" sysctl -qw net.ipv6.conf.ptva.router_solicitations=0 net.ipv6.conf.all.force_mld_version=2
ip -n "$A" link set ptva up
ip -n "$B" link set ptvb up
mkdir -p "/etc/netns/$A"
echo "nameserver 10.231.7.2" > "/etc/netns/$A/resolv.conf"

mkdir -p "$work/www" "$work/tftp"
echo "<html><body>ptree</body></html>" > "$work/www/index.html"
echo "hello over tftp" > "$work/tftp/hello.txt"

ip netns exec "$B" "$py" -m http.server 80 --bind 10.231.7.2 --directory "$work/www" >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$B" "$py" -m http.server 8080 --bind 10.231.7.2 --directory "$work/www" >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$B" "$py" -m http.server 80 --bind fd00:7a::2 --directory "$work/www" >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$B" dnsmasq --keep-in-foreground --no-resolv --no-hosts --bind-interfaces \
  --listen-address=10.231.7.2 --except-interface=lo --address=/host.ptree.test/10.231.7.9 \
  --enable-tftp --tftp-root="$work/tftp" --pid-file="$work/dnsmasq.pid" --user=root --log-facility=- \
  >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$B" "$py" "$here/tiny_servers.py" 10.231.7.2 >/dev/null 2>&1 &
pids+=($!)
# Wait until every server listens.
for _ in $(seq 50); do
  listening=$(ip netns exec "$B" ss -ltnH | wc -l)
  [ "$listening" -ge 8 ] && break
  sleep 0.2
done

ip netns exec "$A" tcpdump -i ptva -U -s 0 -w "$work/live.pcap" >/dev/null 2>&1 &
tcpdump_pid=$!
pids+=($tcpdump_pid)
sleep 1

run() { ip netns exec "$A" "$@" >/dev/null 2>&1 || true; }
run ping -c 1 -W 1 10.231.7.2
run ping -6 -c 1 -W 1 fd00:7a::2
run curl -s -m 3 -o /dev/null http://10.231.7.2/index.html
run curl -s -m 3 -o /dev/null http://10.231.7.2:8080/index.html
run curl -s -m 3 -g -o /dev/null "http://[fd00:7a::2]/index.html"
run getent hosts host.ptree.test
run curl -s -m 3 -o /dev/null tftp://10.231.7.2/hello.txt
run curl -s -m 3 -o /dev/null ftp://10.231.7.2/readme.txt
run curl -s -m 3 --mail-from a@ptree.test --mail-rcpt b@ptree.test -T "$work/www/index.html" smtp://10.231.7.2
run curl -s -m 2 telnet://10.231.7.2:23 </dev/null
run "$py" - <<'PY'
import socket
# An NNTP reader selecting a group.
s = socket.create_connection(("10.231.7.2", 119), timeout=2)
s.recv(100)
s.sendall(b"GROUP comp.protocols.misc\r\n")
s.recv(100)
s.sendall(b"QUIT\r\n")
s.recv(100)
s.close()
# An SNMPv1 get-request for sysDescr.0 (community "public").
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.settimeout(2)
u.sendto(bytes.fromhex("302902010004067075626c6963a01c0204000000010201000201003"
                       "00e300c06082b060102010101000500"), ("10.231.7.2", 161))
u.recv(200)
PY
sleep 1
kill -INT "$tcpdump_pid"
wait "$tcpdump_pid" 2>/dev/null || true

"$py" "$here/build_fixture.py" "$here" "$work/live.pcap"
echo "fixture written to $here"
