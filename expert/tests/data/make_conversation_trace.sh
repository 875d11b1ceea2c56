#!/bin/bash
# Regenerates conversation_trace.pcap and the tshark conversation tables beside it.
#
# Two network namespaces joined by a veth pair exchange ICMP echoes, TCP transfers and UDP
# datagrams; tcpdump records the traffic on one end, and tshark's conversation statistics
# (conv,ip and conv,tcp) become the expected tables that ConversationTraceTest compares the
# decoder's conversation model with. editcap also writes the frames as a Sniffer trace
# (conversation_trace.enc), which the test reads through ReadTraceFile. Needs root (ip netns); everything it creates is removed
# on exit. Usage: make_conversation_trace.sh [output folder]   (default: this script's folder)
set -euo pipefail
. "$(dirname "$0")/veth_pair.sh"

out_dir=$(cd "${1:-$(dirname "$0")}" && pwd)
ns_a=tw-conv-a-$$
ns_b=tw-conv-b-$$
work=$(mktemp -d)
tcpdump_pid=
servers=()

cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -n $tcpdump_pid ]] && kill "$tcpdump_pid" 2>/dev/null || true
  remove_veth_pair "$ns_a" "$ns_b"
  rm -rf "$work"
}
trap cleanup EXIT

make_veth_pair "$ns_a" "$ns_b" vc-a-$$ vc-b-$$
ip -n "$ns_a" addr add 10.77.0.1/24 dev vc-a-$$
ip -n "$ns_a" addr add 10.77.0.11/24 dev vc-a-$$
ip -n "$ns_b" addr add 10.77.0.2/24 dev vc-b-$$
ip -n "$ns_b" addr add 10.77.0.12/24 dev vc-b-$$
ip -n "$ns_a" link set vc-a-$$ address 02:00:5e:77:00:01 up
ip -n "$ns_b" link set vc-b-$$ address 02:00:5e:77:00:02 up
# Real checksums and no segments above the MTU in the capture.
ip netns exec "$ns_a" ethtool -K vc-a-$$ tx off rx off tso off gso off gro off >/dev/null 2>&1 || true
ip netns exec "$ns_b" ethtool -K vc-b-$$ tx off rx off tso off gso off gro off >/dev/null 2>&1 || true

cat >"$work/server.py" <<'PY'
import socket, sys, threading
def tcp(port):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port)); s.listen(8)
    while True:
        c, _ = s.accept()
        data = b""
        while True:
            d = c.recv(65536)
            if not d: break
            data += d
            if data.endswith(b"\n"): break
        c.sendall(b"R" * (len(data) * 2) + b"\n")
        c.close()
def udp(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0", port))
    while True:
        d, a = s.recvfrom(65536); s.sendto(d + b"-reply-payload", a)
for p in (5001, 8080): threading.Thread(target=tcp, args=(p,), daemon=True).start()
threading.Thread(target=udp, args=(7007,), daemon=True).start()
print("ready", flush=True)
threading.Event().wait()
PY
cat >"$work/client.py" <<'PY'
import socket, sys, time
def tcp(dst, port, size, src):
    c = socket.socket(); c.bind((src, 0)); c.connect((dst, port))
    c.sendall(b"Q" * size + b"\n")
    while c.recv(65536): pass
    c.close()
def udp(dst, port, n, src):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind((src, 0)); s.settimeout(2)
    for i in range(n):
        s.sendto(b"udp-request-%04d-padding" % i, (dst, port)); s.recvfrom(65536)
tcp("10.77.0.2", 5001, 20000, "10.77.0.1")
tcp("10.77.0.2", 8080, 300, "10.77.0.1")
tcp("10.77.0.12", 5001, 4000, "10.77.0.11")
udp("10.77.0.2", 7007, 6, "10.77.0.1")
udp("10.77.0.12", 7007, 3, "10.77.0.11")
tcp("10.77.0.2", 8080, 9000, "10.77.0.11")
time.sleep(0.2)
PY

ip netns exec "$ns_b" python3 "$work/server.py" >"$work/server.log" 2>&1 &
servers+=($!)
ip netns exec "$ns_a" tcpdump -i vc-a-$$ -s 0 -U -w "$work/trace.pcap" 2>"$work/tcpdump.log" &
tcpdump_pid=$!
for _ in $(seq 50); do grep -q ready "$work/server.log" && grep -q listening "$work/tcpdump.log" && break; sleep 0.1; done

ip netns exec "$ns_a" ping -q -c 4 -i 0.2 10.77.0.2 >/dev/null
ip netns exec "$ns_a" ping -q -c 3 -i 0.2 -s 200 -I 10.77.0.11 10.77.0.12 >/dev/null
ip netns exec "$ns_a" python3 "$work/client.py"
ip netns exec "$ns_b" ping -q -c 2 -i 0.2 10.77.0.1 >/dev/null
sleep 0.5
kill -INT "$tcpdump_pid"; wait "$tcpdump_pid" 2>/dev/null || true
tcpdump_pid=

cp "$work/trace.pcap" "$out_dir/conversation_trace.pcap"
trace=$out_dir/conversation_trace.pcap
# The same frames as a Sniffer trace, which Tracewise reads itself.
editcap -F ngsniffer "$trace" "$out_dir/conversation_trace.enc"
# Tables: one line per conversation, "kind A B frames(A->B) bytes(A->B) frames(B->A) bytes(B->A)",
# with A and B in the order tshark lists them; bytes are frame lengths as tshark counts them.
# tshark's tables give the frame counts; the byte counts come from per-frame fields because the
# tables round large byte counts to kB. The script checks that both agree on the frames.
tshark -r "$trace" -T fields -e ip.src -e ip.dst -e frame.len -Y 'ip' >"$work/ip.txt" 2>/dev/null
tshark -r "$trace" -T fields -e ip.src -e tcp.srcport -e ip.dst -e tcp.dstport -e frame.len -Y tcp \
  >"$work/tcp.txt" 2>/dev/null
{
  tshark -r "$trace" -q -z conv,ip 2>/dev/null | awk '$2=="<->"{print "ip", $1, $3, $7, $4}'
  tshark -r "$trace" -q -z conv,tcp 2>/dev/null | awk '$2=="<->"{print "tcp", $1, $3, $7, $4}'
} >"$work/conv.txt"
{
  echo "# tshark -q -z conv,ip / conv,tcp over conversation_trace.pcap (regenerate: make_conversation_trace.sh)"
  echo "# kind A B frames(A->B) bytes(A->B) frames(B->A) bytes(B->A)"
  awk -v ipf="$work/ip.txt" -v tcpf="$work/tcp.txt" '
    BEGIN {
      while ((getline l < ipf) > 0) { split(l, f, "\t"); k = "ip " f[1] " " f[2]; n[k]++; b[k] += f[3] }
      while ((getline l < tcpf) > 0) { split(l, f, "\t"); k = "tcp " f[1] ":" f[2] " " f[3] ":" f[4]; n[k]++; b[k] += f[5] }
    }
    {
      ab = $1 " " $2 " " $3; ba = $1 " " $3 " " $2
      if (n[ab] + 0 != $4 || n[ba] + 0 != $5) { print "frame counts disagree for " $0 > "/dev/stderr"; exit 1 }
      print $1, $2, $3, n[ab] + 0, b[ab] + 0, n[ba] + 0, b[ba] + 0
    }' "$work/conv.txt"
} >"$out_dir/conversation_trace_expected.txt"
cat "$out_dir/conversation_trace_expected.txt"
