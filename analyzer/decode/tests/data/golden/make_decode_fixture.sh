#!/usr/bin/env bash
# Regenerates decode.pcap in this folder: real traffic between two test hosts in network
# namespaces joined by a veth pair, recorded on host A's side, for the decode golden tests.
#
# Host B runs dnsmasq (DNS), python3's http.server (HTTP) and fixture_servers.py (POP3, SMTP, FTP,
# a NetBIOS name responder and datagram listener); B's end of the link sits in a bridge with the
# kernel's spanning tree on, so its BPDUs give real 802.3/LLC frames. Host A runs real clients:
# ping (echo, record route and time stamp options), a raw-socket ICMP time stamp request, a UDP
# datagram to a closed port (port unreachable), DNS look-ups, NetBIOS name query and datagram, IGMP
# version 2 join and leave and a version 3 join, and TCP sessions (SYN options, data, FIN) for
# POP3, SMTP, FTP and HTTP. ARP comes by itself. IPv6 is switched off on the link to keep its
# background chatter out.
# Needs root, iproute2, ethtool, tcpdump, dnsmasq, curl, iputils ping and python3. Removes everything it made.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "make_decode_fixture.sh: needs root (it creates network namespaces)" >&2
  exit 1
fi
work=$(mktemp -d /tmp/zwdec-fixture.XXXXXX)
A=zwdec-a
B=zwdec-b
ADDR_A=10.231.9.1
ADDR_B=10.231.9.2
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
for ns in "$A" "$B"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  ip -n "$ns" link set lo up
done
ip link add zdva netns "$A" type veth peer name zdvb netns "$B"
ip -n "$A" addr add "$ADDR_A/24" brd + dev zdva
# B's address lives on a bridge with spanning tree on (forward delay 2 s, hello every 2 s).
ip -n "$B" link add zdbr type bridge stp_state 1 forward_delay 200 hello_time 200
ip -n "$B" link set zdvb master zdbr
ip -n "$B" addr add "$ADDR_B/24" brd + dev zdbr
# IGMP reports at once rather than spread over seconds.
ip netns exec "$A" sysctl -qw net.ipv4.conf.zdva.igmpv2_unsolicited_report_interval=100 \
  net.ipv4.conf.zdva.igmpv3_unsolicited_report_interval=100
# Checksums computed before the frames leave, so the capture holds the real ones.
ip netns exec "$A" ethtool -K zdva tx off >/dev/null
ip netns exec "$B" ethtool -K zdvb tx off >/dev/null
ip netns exec "$B" ethtool -K zdbr tx off >/dev/null
ip -n "$A" link set zdva up
ip -n "$B" link set zdvb up
ip -n "$B" link set zdbr up
mkdir -p "/etc/netns/$A"
echo "nameserver $ADDR_B" > "/etc/netns/$A/resolv.conf"

mkdir -p "$work/www"
printf '<html><head><title>zwdec</title></head><body>decode fixture</body></html>\n' > "$work/www/index.html"

ip netns exec "$B" "$py" -m http.server 80 --bind "$ADDR_B" --directory "$work/www" >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$B" dnsmasq --keep-in-foreground --no-resolv --no-hosts --bind-interfaces \
  --listen-address="$ADDR_B" --except-interface=lo --address=/host.zwdec.test/10.231.9.9 \
  --mx-host=zwdec.test,mail.zwdec.test,10 --txt-record=zwdec.test,"decode fixture" \
  --pid-file="$work/dnsmasq.pid" --user=root --log-facility=- >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$B" "$py" "$here/fixture_servers.py" "$ADDR_B" ZWDEC-B >/dev/null 2>&1 &
pids+=($!)
# Wait until every TCP server listens and the bridge port forwards.
for _ in $(seq 100); do
  listening=$(ip netns exec "$B" ss -ltnH | wc -l)
  state=$(ip -n "$B" -d link show zdvb | grep -o 'state forwarding' || true)
  [ "$listening" -ge 5 ] && [ -n "$state" ] && break
  sleep 0.2
done

ip netns exec "$A" tcpdump -i zdva -U -s 0 -w "$work/live.pcap" >/dev/null 2>&1 &
tcpdump_pid=$!
pids+=($tcpdump_pid)
sleep 1.5

run() { ip netns exec "$A" "$@" >/dev/null 2>&1 || true; sleep 0.3; }
run ping -c 1 -W 1 -s 24 "$ADDR_B"
run ping -c 1 -W 1 -R "$ADDR_B"
run ping -c 1 -W 1 -T tsonly "$ADDR_B"
run "$py" - "$ADDR_B" <<'PY'
import socket, struct, sys, time
peer = sys.argv[1]

def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF

# An ICMP time stamp request; the kernel on the other side answers it.
raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
now = int((time.time() % 86400) * 1000)
body = struct.pack("!BBHHHIII", 13, 0, 0, 0x2a, 1, now, 0, 0)
body = body[:2] + struct.pack("!H", checksum(body)) + body[4:]
raw.sendto(body, (peer, 0))
raw.settimeout(1)
try:
    raw.recv(200)
except OSError:
    pass
# A datagram to a port nobody listens on: the answer is an ICMP port unreachable.
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.sendto(b"anyone there?", (peer, 9999))
time.sleep(0.3)
PY
run getent ahostsv4 host.zwdec.test
run getent hosts nothing.zwdec.test
run "$py" - "$ADDR_B" <<'PY'
import socket, struct, sys
peer = sys.argv[1]

def query(ident, name, qtype):
    q = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0)
    for part in name.split("."):
        q += bytes((len(part),)) + part.encode()
    return q + b"\0" + struct.pack("!HH", qtype, 1)

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1)
for ident, qtype in ((0x5a01, 15), (0x5a02, 16)):
    s.sendto(query(ident, "zwdec.test", qtype), (peer, 53))
    try:
        s.recv(512)
    except OSError:
        pass
PY
run "$py" - <<'PY'
import socket, struct, time

def first_level(name):
    return b"".join(bytes((0x41 + (c >> 4), 0x41 + (c & 15))) for c in name)

# A NetBIOS name query broadcast for host B's name, answered by its responder.
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("", 137))
s.settimeout(1)
name = b"\x20" + first_level(b"ZWDEC-B".ljust(15) + b"\x00") + b"\x00"
s.sendto(struct.pack("!HHHHHH", 0x7e11, 0x0110, 1, 0, 0, 0) + name + struct.pack("!HH", 0x20, 1),
         ("10.231.9.255", 137))
try:
    s.recv(512)
except OSError:
    pass
# A direct group datagram from 138 to the workgroup's name, carrying a short text.
d = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
d.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
d.bind(("10.231.9.1", 138))
src = b"\x20" + first_level(b"ZWDEC-A".ljust(15) + b"\x00") + b"\x00"
dst = b"\x20" + first_level(b"WORKGROUP".ljust(15) + b"\x1d") + b"\x00"
payload = b"hello from the decode fixture"
body = src + dst + payload
header = struct.pack("!BBH4sHHH", 0x11, 0x02, 0x3301, socket.inet_aton("10.231.9.1"), 138, 14 + len(body), 0)
d.sendto(header + body, ("10.231.9.255", 138))
time.sleep(0.3)
PY
run "$py" - <<'PY'
import socket, struct, subprocess, time

def join(group):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(group) + socket.inet_aton("10.231.9.1"))
    return s

def force(version):
    subprocess.run(["sysctl", "-qw", "net.ipv4.conf.zdva.force_igmp_version=%d" % version], check=True)

# IGMP version 2: a membership report on joining, a leave on leaving.
force(2)
s = join("239.1.2.3")
time.sleep(0.6)
s.close()
time.sleep(0.6)
# IGMP version 3: a membership report with a group record.
force(3)
s = join("239.1.2.4")
time.sleep(0.6)
s.close()
time.sleep(0.6)
force(0)
PY
run "$py" - "$ADDR_B" <<'PY'
import socket, sys
peer = sys.argv[1]
s = socket.create_connection((peer, 110), timeout=2)
f = s.makefile("rb")

def say(line, lines=1, multi=False):
    if line:
        s.sendall(line + b"\r\n")
    reply = f.readline()
    if multi:
        while f.readline().rstrip(b"\r\n") != b".":
            pass

say(b"")
say(b"CAPA", multi=True)
say(b"USER fixture")
say(b"PASS secret")
say(b"STAT")
say(b"LIST", multi=True)
say(b"RETR 1", multi=True)
say(b"QUIT")
s.close()
PY
run curl -s -m 3 --mail-from a@zwdec.test --mail-rcpt b@zwdec.test -T "$work/www/index.html" "smtp://$ADDR_B"
run curl -s -m 3 -o /dev/null "ftp://$ADDR_B/pub/readme.txt"
run curl -s -m 3 -o /dev/null "http://$ADDR_B/index.html"
# Let the spanning tree send a hello or two more, then stop.
sleep 1.2
kill -INT "$tcpdump_pid"
wait "$tcpdump_pid" 2>/dev/null || true

cp "$work/live.pcap" "$here/decode.pcap"
echo "decode.pcap written to $here ($(tcpdump -r "$here/decode.pcap" 2>/dev/null | wc -l) frames)"
