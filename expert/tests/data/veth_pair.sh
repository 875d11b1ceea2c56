# Sourced by the capture scripts beside it: two network namespaces joined by a veth pair, IPv6
# off and the loopback up in both. The caller's clean-up calls remove_veth_pair.
#   make_veth_pair <namespace a> <namespace b> <interface a> <interface b>
make_veth_pair() {
  ip netns add "$1"
  ip netns add "$2"
  ip link add "$3" netns "$1" type veth peer name "$4" netns "$2"
  local ns
  for ns in "$1" "$2"; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1
    ip netns exec "$ns" ip link set lo up
  done
}

#   remove_veth_pair <namespace a> <namespace b>   (the veth pair goes with them)
remove_veth_pair() {
  ip netns del "$1" 2>/dev/null || true
  ip netns del "$2" 2>/dev/null || true
}
