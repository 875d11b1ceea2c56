#!/bin/bash
# Regenerates the three captures the expert's result tests compare with tshark:
#   expert_traffic.pcap   two namespaces on a veth pair (offloads off): DNS queries over UDP and
#                         over TCP answered by dnsmasq, pings, and UDP datagrams to a closed port
#                         (answered by ICMP port unreachable) between the same pair;
#   expert_large.pcap     a TCP transfer captured on the sending end with the offloads on, so the
#                         capture holds frames far above the Ethernet size (GSO segments);
#   expert_loopback.pcap  pings and a TCP exchange captured on a namespace's loopback (all-zero
#                         MAC addresses).
# Needs root (ip netns); everything it creates is removed on exit.
# Usage: make_expert_traffic.sh [output folder]   (default: this script's folder)
set -euo pipefail
. "$(dirname "$0")/veth_pair.sh"

out_dir=$(cd "${1:-$(dirname "$0")}" && pwd)
ns_a=tw-ext-a-$$
ns_b=tw-ext-b-$$
work=$(mktemp -d)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  remove_veth_pair "$ns_a" "$ns_b"
  rm -rf "$work"
}
trap cleanup EXIT

make_veth_pair "$ns_a" "$ns_b" ve-a-$$ ve-b-$$
ip -n "$ns_a" addr add 10.78.0.1/24 dev ve-a-$$
ip -n "$ns_b" addr add 10.78.0.2/24 dev ve-b-$$
ip -n "$ns_a" link set ve-a-$$ address 02:00:5e:78:00:01 up
ip -n "$ns_b" link set ve-b-$$ address 02:00:5e:78:00:02 up

# Starts tcpdump in namespace $1 on interface $2 into file $3; waits until it listens.
capture() {
  ip netns exec "$1" tcpdump -i "$2" -s 0 -U -w "$3" 2>"$3.log" &
  pids+=($!)
  for _ in $(seq 50); do grep -q listening "$3.log" && return; sleep 0.1; done
}
stop_capture() {
  sleep 0.5
  kill -INT "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
}

# ---- expert_traffic.pcap: real checksums, no segments above the MTU ----
for ns in "$ns_a" "$ns_b"; do
  ip netns exec "$ns" ethtool -K "$(ip -n "$ns" -o link show type veth | awk -F': ' '{print $2}' | cut -d@ -f1)" \
    tx off rx off tso off gso off gro off >/dev/null 2>&1 || true
done
cat >"$work/hosts" <<'EOF'
10.78.0.40 printer.test.lan
10.78.0.41 files.test.lan
EOF
ip netns exec "$ns_b" dnsmasq --no-daemon --no-resolv --no-hosts --addn-hosts="$work/hosts" \
  --listen-address=10.78.0.2 --bind-interfaces --port=53 --pid-file="$work/dnsmasq.pid" 2>"$work/dnsmasq.log" &
pids+=($!)
for _ in $(seq 50); do ip netns exec "$ns_b" ss -ltn | grep -q '10.78.0.2:53 ' && break; sleep 0.1; done
cat >"$work/dns.py" <<'PY'
import socket, struct, sys
def query(name, qid):
    q = struct.pack(">HHHHHH", qid, 0x0100, 1, 0, 0, 0)
    for label in name.split("."):
        q += bytes([len(label)]) + label.encode()
    return q + b"\0" + struct.pack(">HH", 1, 1)
server = ("10.78.0.2", 53)
# Over UDP, then over TCP (one connection, the message after its two-byte length).
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.settimeout(2)
u.sendto(query("printer.test.lan", 0x1111), server); u.recvfrom(4096)
t = socket.create_connection(server, timeout=2)
m = query("files.test.lan", 0x2222)
t.sendall(struct.pack(">H", len(m)) + m)
n = struct.unpack(">H", t.recv(2))[0]
got = b""
while len(got) < n: got += t.recv(n - len(got))
t.close()
# Datagrams to a port nobody listens on: each is answered by ICMP port unreachable.
for i in range(2):
    u.sendto(b"nobody-listens-%d" % i, ("10.78.0.2", 9))
PY
capture "$ns_a" ve-a-$$ "$work/traffic.pcap"
ip netns exec "$ns_a" ping -q -c 9 -i 0.2 10.78.0.2 >/dev/null
ip netns exec "$ns_a" python3 "$work/dns.py"
stop_capture

# ---- expert_large.pcap: offloads on; the sender's capture holds the unsegmented frames ----
for ns in "$ns_a" "$ns_b"; do
  ip netns exec "$ns" ethtool -K "$(ip -n "$ns" -o link show type veth | awk -F': ' '{print $2}' | cut -d@ -f1)" \
    tx on rx on tso on gso on gro on >/dev/null 2>&1 || true
done
cat >"$work/sink.py" <<'PY'
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("10.78.0.2", 5003)); s.listen(1)
print("ready", flush=True)
c, _ = s.accept()
while c.recv(65536): pass
c.close()
PY
ip netns exec "$ns_b" python3 "$work/sink.py" >"$work/sink.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q ready "$work/sink.log" && break; sleep 0.1; done
capture "$ns_a" ve-a-$$ "$work/large.pcap"
ip netns exec "$ns_a" python3 -c '
import socket
c = socket.create_connection(("10.78.0.2", 5003))
c.sendall(b"L" * 300000)
c.close()'
stop_capture

# ---- expert_loopback.pcap ----
capture "$ns_a" lo "$work/loopback.pcap"
ip netns exec "$ns_a" ping -q -c 4 -i 0.2 127.0.0.1 >/dev/null
ip netns exec "$ns_a" python3 -c '
import socket, threading
s = socket.socket(); s.bind(("127.0.0.1", 5004)); s.listen(1)
def serve():
    c, _ = s.accept(); c.sendall(c.recv(100) * 3); c.close()
threading.Thread(target=serve).start()
c = socket.create_connection(("127.0.0.1", 5004)); c.sendall(b"loopback-hello")
while c.recv(100): pass
c.close()'
stop_capture

cp "$work/traffic.pcap" "$out_dir/expert_traffic.pcap"
cp "$work/large.pcap" "$out_dir/expert_large.pcap"
cp "$work/loopback.pcap" "$out_dir/expert_loopback.pcap"
for f in expert_traffic expert_large expert_loopback; do
  echo "$f: $(tshark -r "$out_dir/$f.pcap" 2>/dev/null | wc -l) frames, largest $(tshark -r "$out_dir/$f.pcap" -T fields -e frame.len 2>/dev/null | sort -n | tail -1) bytes"
done
