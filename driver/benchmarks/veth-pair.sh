# Sourced by the benchmarks that capture between two network namespaces of their own.

# make_veth_pair <capture ns> <peer ns> <capture if> <peer if> <a.b.c>: both namespaces and a veth
# pair between them, a.b.c.1/24 on the capture end and a.b.c.2/24 on the peer's, all up (the
# capture host's loopback too).
make_veth_pair() {
  local cap=$1 peer=$2 capif=$3 peerif=$4 net=$5
  ip netns add "$cap"
  ip netns add "$peer"
  ip -n "$cap" link set lo up
  ip link add "$capif" netns "$cap" type veth peer name "$peerif" netns "$peer"
  ip -n "$cap" addr add "$net.1/24" dev "$capif"
  ip -n "$peer" addr add "$net.2/24" dev "$peerif"
  ip -n "$cap" link set "$capif" up
  ip -n "$peer" link set "$peerif" up
}
