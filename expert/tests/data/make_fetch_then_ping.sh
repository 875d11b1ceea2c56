#!/bin/bash
# Regenerates fetch_then_ping.enc: a station fetches a page over HTTP from another (curl) and then
# pings it (ping -c 3), so that the TCP conversation comes first among the conversations of the
# pair and the ping after it. Two network namespaces joined by a veth pair (offloads off);
# tcpdump records one end and editcap writes the Sniffer trace. Needs root, iproute2, ethtool,
# tcpdump, python3, curl, ping and editcap. Usage: make_fetch_then_ping.sh [output folder]
set -euo pipefail
. "$(dirname "$0")/veth_pair.sh"

out_dir=$(cd "${1:-$(dirname "$0")}" && pwd)
ns_a=tw-fp-a-$$
ns_b=tw-fp-b-$$
work=$(mktemp -d)
server_pid=
dump_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n $dump_pid ]] && kill "$dump_pid" 2>/dev/null || true
  remove_veth_pair "$ns_a" "$ns_b"
  rm -rf "$work"
}
trap cleanup EXIT

make_veth_pair "$ns_a" "$ns_b" fp-a-$$ fp-b-$$
ip -n "$ns_a" addr add 10.232.0.1/24 dev fp-a-$$
ip -n "$ns_b" addr add 10.232.0.2/24 dev fp-b-$$
ip -n "$ns_a" link set fp-a-$$ up
ip -n "$ns_b" link set fp-b-$$ up
ip netns exec "$ns_a" ethtool -K fp-a-$$ tx off rx off tso off gso off gro off >/dev/null 2>&1 || true
ip netns exec "$ns_b" ethtool -K fp-b-$$ tx off rx off tso off gso off gro off >/dev/null 2>&1 || true

mkdir -p "$work/www"
head -c 3000 /dev/urandom | base64 > "$work/www/page.txt"
ip netns exec "$ns_b" python3 -m http.server 8080 --bind 10.232.0.2 --directory "$work/www" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do ip netns exec "$ns_a" curl -s -o /dev/null http://10.232.0.2:8080/ && break; sleep 0.1; done

ip netns exec "$ns_a" tcpdump -i fp-a-$$ -U -s 0 -w "$work/capture.pcap" >/dev/null 2>&1 &
dump_pid=$!
sleep 1
ip netns exec "$ns_a" curl -s -o /dev/null http://10.232.0.2:8080/page.txt
ip netns exec "$ns_a" ping -c 3 -i 0.3 10.232.0.2 >/dev/null
sleep 1
kill -INT "$dump_pid"
wait "$dump_pid" || true
dump_pid=
editcap -F ngsniffer "$work/capture.pcap" "$out_dir/fetch_then_ping.enc"
