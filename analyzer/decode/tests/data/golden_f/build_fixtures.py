#!/usr/bin/env python3
"""Builds the decode fixtures of the NetWare, AppleTalk, IPv6 and Token Ring scripts.

netware.pcap   = Ethernet frames (link type 1): IPX in its four framings (raw 802.3, 802.2,
                 SNAP, Ethernet II) carrying SPX, SAP, RIP, NCP and NetBIOS; AppleTalk (AARP,
                 EtherTalk phase 1 with short and long DDP, phase 2 DDP over SNAP carrying NBP,
                 ATP, RTMP, ZIP and AEP); IPv6 frames copied from the protocol tree's live
                 capture (real traffic: hop-by-hop options with MLD, neighbour discovery, echo,
                 TCP, HTTP) and four crafted ones (UDP with a destination options header, a
                 fragment header, a router advertisement with its options, and a port
                 unreachable quoting the datagram it answers).
tokenring.pcap = Token Ring frames (link type 6): MAC frames (active and standby monitor present,
                 report soft error, report monitor error, beacon, claim token, ring purge,
                 duplicate address test, a routed soft error report) and LLC frames with and
                 without routing information (SNAP IP, IPX, NetBIOS, SNA, ARP, AppleTalk).

IPX, AppleTalk and Token Ring cannot be produced on this machine, so those frames are made
here byte by byte. Every frame is read back by tshark, which must report no malformed packet
and no error-level expert item; the build fails otherwise.

Usage: build_fixtures.py [output folder]     (default: this script's folder)
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROTOTREE = os.path.join(HERE, "..", "..", "..", "..", "base", "tests", "data", "prototree")


def _load_builders():
    """The protocol tree fixture's frame builders. Its script runs its own build when loaded
    as a module, so only its definitions are taken (everything before that final call)."""
    path = os.path.join(PROTOTREE, "build_fixture.py")
    with open(path) as f:
        source = f.read()
    source = source[:source.rindex("\nmain()")]
    names = {"__name__": "build_fixture", "__file__": path}
    exec(compile(source, path, "exec"), names)
    return names


_B = _load_builders()
A, B, BCAST, OUI0 = _B["A"], _B["B"], _B["BCAST"], _B["OUI0"]
checksum, e8023, eth2, ipv4, llc = _B["checksum"], _B["e8023"], _B["eth2"], _B["ipv4"], _B["llc"]
read_pcap, write_pcap, snap, tcp, udp = _B["read_pcap"], _B["write_pcap"], _B["snap"], _B["tcp"], _B["udp"]
dns_query, netbios_ui = _B["dns_query"], _B["netbios_ui"]

# ---- IPX family ----------------------------------------------------------------------------

NODE_C = bytes.fromhex("0000c0a1b2c3")
NODE_S = bytes.fromhex("0080c7112233")


def ipx(ptype, dnet, dnode, dsock, snet, snode, ssock, payload, hops=0, cks=0xFFFF):
    return struct.pack(">HHBB4s6sH4s6sH", cks, 30 + len(payload), hops, ptype, dnet, dnode, dsock,
                       snet, snode, ssock) + payload


NET1 = bytes.fromhex("0000cafe")
NET2 = bytes.fromhex("00000010")


def spx(control, dtype, src_id, dst_id, seq, ack, alloc, data=b""):
    return struct.pack(">BBHHHHH", control, dtype, src_id, dst_id, seq, ack, alloc) + data


def sap_query(kind, server_type):
    return struct.pack(">HH", kind, server_type)


def sap_entry(server_type, name, net, node, socket, hops):
    return struct.pack(">H48s4s6sHH", server_type, name.encode(), net, node, socket, hops)


def rip(op, entries):
    return struct.pack(">H", op) + b"".join(struct.pack(">4sHH", n, h, t) for n, h, t in entries)


def ncp_request(seq, conn, task, function, data=b""):
    return struct.pack(">HBBBBB", 0x2222, seq, conn & 0xFF, task, conn >> 8, function) + data


def ncp_reply(seq, conn, task, completion, status, data=b""):
    return struct.pack(">HBBBBBB", 0x3333, seq, conn & 0xFF, task, conn >> 8, completion, status) + data


def ncp_create(seq):
    return struct.pack(">HBBBBB", 0x1111, seq, 0xFF, 0, 0xFF, 0)


NETWARE = [
    # NCP over raw 802.3 (no LLC: the IPX checksum FFFF follows the length field)
    e8023(ipx(0x11, NET1, NODE_S, 0x0451, NET1, NODE_C, 0x4003, ncp_create(0)), dst=B, src=A),
    e8023(ipx(0x11, NET1, NODE_S, 0x0451, NET1, NODE_C, 0x4003,
              ncp_request(1, 0x0005, 2, 0x21, struct.pack(">H", 1024)))),
    e8023(ipx(0x11, NET1, NODE_C, 0x4003, NET1, NODE_S, 0x0451,
              ncp_reply(1, 0x0005, 2, 0, 0, struct.pack(">H", 1024))), dst=A, src=B),
    # SAP over Ethernet II: a general query and a response with two servers
    eth2(0x8137, ipx(0x04, NET1, b"\xff" * 6, 0x0452, NET1, NODE_C, 0x4008, sap_query(1, 0x0004)), dst=BCAST),
    eth2(0x8137, ipx(0x04, NET1, NODE_C, 0x4008, NET1, NODE_S, 0x0452,
                     sap_query(2, 0)[:2] + sap_entry(0x0004, "FS1", NET2, bytes.fromhex("000000000001"), 0x0451, 1)
                     + sap_entry(0x0007, "PRINTQ", NET1, NODE_S, 0x8060, 2)), dst=A, src=B),
    # RIP over 802.2 (DSAP/SSAP E0): a request for all networks and a response with two routes
    e8023(llc(0xE0, 0xE0) + ipx(0x01, b"\x00" * 4, b"\xff" * 6, 0x0453, NET1, NODE_C, 0x0453,
                                rip(1, [(b"\xff" * 4, 0xFFFF, 0xFFFF)])), dst=BCAST),
    e8023(llc(0xE0, 0xE0) + ipx(0x01, NET1, b"\xff" * 6, 0x0453, NET1, NODE_S, 0x0453,
                                rip(2, [(NET2, 1, 2), (bytes.fromhex("00000020"), 3, 7)])), dst=BCAST, src=B),
    # SPX over SNAP: a connection request (system packet) and a data packet
    e8023(snap(OUI0, 0x8137) + ipx(0x05, NET1, NODE_S, 0x8104, NET1, NODE_C, 0x4010,
                                   spx(0xC0, 0x00, 0x1234, 0xFFFF, 0, 0, 3))),
    e8023(snap(OUI0, 0x8137) + ipx(0x05, NET1, NODE_S, 0x8104, NET1, NODE_C, 0x4010,
                                   spx(0x50, 0x00, 0x1234, 0x5678, 1, 0, 3, b"hello spx\r\n"))),
    # NetBIOS over IPX (packet type 20) and an IPX echo to an unknown socket with a hop count
    eth2(0x8137, ipx(0x14, b"\x00" * 4, b"\xff" * 6, 0x0455, NET1, NODE_C, 0x0455,
                     b"\x00" * 32 + b"WORKGROUP\x00\x00\x00\x00\x00\x00\x00\x00" + b"\x00\x02"), dst=BCAST),
    eth2(0x8137, ipx(0x02, NET2, NODE_S, 0x0002, NET1, NODE_C, 0x4020, b"ping", hops=3)),
]

# ---- AppleTalk ---------------------------------------------------------------------------------

APPLE_SNAP = snap(b"\x08\x00\x07", 0x809B)
AARP_SNAP = snap(OUI0, 0x80F3)
AT_BCAST = bytes.fromhex("090007ffffff")


def ddp_checksum(data):
    acc = 0
    for b in data:
        acc = (acc + b) & 0xFFFF
        acc = ((acc << 1) | (acc >> 15)) & 0xFFFF
    return acc or 0xFFFF


def ddp(ddp_type, data, dnet, dnode, dsock, snet, snode, ssock, hops=0, with_checksum=False, bad=False):
    length = 13 + len(data)
    rest = struct.pack(">HHBBBBB", dnet, snet, dnode, snode, dsock, ssock, ddp_type) + data
    cks = ddp_checksum(rest) if with_checksum else 0
    if bad:
        cks ^= 0x0101
    return struct.pack(">HH", (hops << 10) | length, cks) + rest


def ddp_short(ddp_type, data, dsock, ssock):
    return struct.pack(">HBBB", 5 + len(data), dsock, ssock, ddp_type) + data


def pstr(text):
    return bytes([len(text)]) + text.encode()


def nbp(function, nbp_id, tuples):
    out = bytes([(function << 4) | len(tuples), nbp_id])
    for net, node, sock, enum, obj, typ, zone in tuples:
        out += struct.pack(">HBBB", net, node, sock, enum) + pstr(obj) + pstr(typ) + pstr(zone)
    return out


def atp(control, bitmap, tid, user, data=b""):
    return struct.pack(">BBH4s", control, bitmap, tid, user) + data


def aarp(function, src_hw, src_net, src_node, dst_hw, dst_net, dst_node, hw_type=1):
    return struct.pack(">HHBBH", hw_type, 0x809B, 6, 4, function) + src_hw + struct.pack(">BHB", 0, src_net, src_node) + \
        dst_hw + struct.pack(">BHB", 0, dst_net, dst_node)


MAC_MAC = bytes.fromhex("080007a1b2c3")

APPLETALK = [
    e8023(AARP_SNAP + aarp(1, A, 0xFF00, 0x10, b"\x00" * 6, 0xFF00, 0x20), dst=AT_BCAST),
    e8023(AARP_SNAP + aarp(2, B, 0xFF00, 0x20, A, 0xFF00, 0x10), dst=A, src=B),
    e8023(AARP_SNAP + aarp(3, A, 0xFF00, 0x30, b"\x00" * 6, 0xFF00, 0x30), dst=AT_BCAST),
    # Phase 2: DDP over SNAP
    e8023(APPLE_SNAP + ddp(2, nbp(2, 7, [(0xFF00, 0x10, 0xFD, 0, "=", "LaserWriter", "*")]),
                           0, 0xFF, 2, 0xFF00, 0x10, 0xFD, with_checksum=True), dst=AT_BCAST),
    e8023(APPLE_SNAP + ddp(2, nbp(3, 7, [(0xFF00, 0x20, 0x80, 1, "Office Printer", "LaserWriter", "*")]),
                           0xFF00, 0x10, 0xFD, 0xFF00, 0x20, 2, hops=1, with_checksum=True, bad=True), dst=A, src=B),
    e8023(APPLE_SNAP + ddp(3, atp(0x60, 0x0F, 0x1234, b"\x00\x00\x00\x01", b"\x00\x00"), 0xFF00, 0x20, 0x80,
                           0xFF00, 0x10, 0xFC), dst=B),
    e8023(APPLE_SNAP + ddp(3, atp(0x90, 0x00, 0x1234, b"\x00\x00\x00\x00", b"OK"), 0xFF00, 0x10, 0xFC,
                           0xFF00, 0x20, 0x80), dst=A, src=B),
    e8023(APPLE_SNAP + ddp(5, b"\x01", 0, 0xFF, 1, 0xFF00, 0x10, 0xFD), dst=AT_BCAST),
    e8023(APPLE_SNAP + ddp(1, struct.pack(">HBB", 0xFF00, 8, 0x20) + struct.pack(">HBHB", 0xFF00, 0x80, 0xFF0F, 0x82)
                           + struct.pack(">HB", 0x0010, 0x02), 0, 0xFF, 1, 0xFF00, 0x20, 1), dst=AT_BCAST, src=B),
    e8023(APPLE_SNAP + ddp(6, b"\x01\x01\xff\x00", 0xFF00, 0x20, 6, 0xFF00, 0x10, 6), dst=B),
    e8023(APPLE_SNAP + ddp(6, b"\x02\x01\xff\x00" + pstr("Engineering"), 0xFF00, 0x10, 6, 0xFF00, 0x20, 6),
          dst=A, src=B),
    e8023(APPLE_SNAP + ddp(6, b"\x05" + bytes(5) + pstr("Engineering"), 0, 0xFF, 6, 0, 0x10, 6), dst=AT_BCAST),
    e8023(APPLE_SNAP + ddp(6, b"\x06\x20" + struct.pack(">HH", 0xFF00, 0xFF0F) + pstr("Engineering")
                           + b"\x06" + bytes.fromhex("09000700004c"), 0xFF00, 0x10, 6, 0xFF00, 0x20, 6),
          dst=A, src=B),
    e8023(APPLE_SNAP + ddp(4, b"\x01" + b"echo data", 0xFF00, 0x20, 4, 0xFF00, 0x10, 0xFD), dst=B),
    e8023(APPLE_SNAP + ddp(4, b"\x02" + b"echo data", 0xFF00, 0x10, 0xFD, 0xFF00, 0x20, 4), dst=A, src=B),
    # Phase 1: EtherTalk (LLAP header over Ethernet II), short and long DDP
    eth2(0x809B, bytes([0xFF, 0x10, 0x01]) + ddp_short(2, nbp(1, 3, [(0, 0x10, 0xFD, 0, "=", "AFPServer", "*")]),
                                                         2, 0xFD), dst=BCAST, src=MAC_MAC),
    eth2(0x809B, bytes([0x20, 0x10, 0x02]) + ddp(4, b"\x01ping", 5, 0x20, 4, 5, 0x10, 0xFD), dst=B, src=MAC_MAC),
]

# ---- IPv6 --------------------------------------------------------------------------------------

# Frames of the protocol tree's live capture (real traffic): hop-by-hop + MLD report, neighbour
# solicitation and advertisement, echo request and reply, TCP handshake, HTTP request and reply,
# router solicitation.
LIVE_IPV6 = [1, 3, 11, 12, 13, 14, 39, 40, 42, 46, 58]

SRC6 = bytes.fromhex("fd00007a000000000000000000000001")
DST6 = bytes.fromhex("fd00007a000000000000000000000002")


def ipv6(next_header, payload, hop_limit=64, tclass=0x28, flow=0x12345):
    word = (6 << 28) | (tclass << 20) | flow
    return struct.pack(">IHBB", word, len(payload), next_header, hop_limit) + SRC6 + DST6 + payload


def udp6(sport, dport, data):
    length = 8 + len(data)
    pseudo = SRC6 + DST6 + struct.pack(">IxxxB", length, 17)
    head = struct.pack(">HHHH", sport, dport, length, 0)
    cks = checksum(pseudo + head + data) or 0xFFFF
    return struct.pack(">HHHH", sport, dport, length, cks) + data


def icmp6(icmp_type, code, body, src=SRC6, dst=DST6):
    pseudo = src + dst + struct.pack(">IxxxB", 4 + len(body), 58)
    cks = checksum(pseudo + bytes([icmp_type, code, 0, 0]) + body)
    return bytes([icmp_type, code]) + struct.pack(">H", cks) + body


def crafted_ipv6():
    dns = udp6(5353, 53, dns_query("v6.ptree.test"))
    dest_opts = bytes([17, 0]) + bytes([1, 4, 0, 0, 0, 0])  # next UDP, length 0 (8 bytes): PadN
    frag = bytes([17, 0]) + struct.pack(">HI", 0x0001, 0xABCD)  # first fragment, more follow
    # A router advertisement with source link-layer address, MTU and prefix options.
    ra = struct.pack(">BBHII", 64, 0x40, 1800, 0, 0) + bytes([1, 1]) + B + \
        struct.pack(">BBHI", 5, 1, 0, 1500) + \
        struct.pack(">BBBBIII", 3, 4, 64, 0xC0, 2592000, 604800, 0) + SRC6[:8] + bytes(8)
    # Port unreachable quoting the UDP datagram it answers (the addresses swapped back).
    quoted = ipv6(17, dns)
    unreachable = icmp6(1, 4, bytes(4) + quoted, src=DST6, dst=SRC6)
    word = (6 << 28)
    back = struct.pack(">IHBB", word, len(unreachable), 58, 64) + DST6 + SRC6 + unreachable
    return [
        eth2(0x86DD, ipv6(60, dest_opts + dns)),
        eth2(0x86DD, ipv6(44, frag + dns[:16])),
        eth2(0x86DD, ipv6(58, icmp6(134, 0, ra), hop_limit=255, tclass=0, flow=0), dst=bytes.fromhex("333300000001")),
        eth2(0x86DD, back, dst=A, src=B),
    ]


# ---- Token Ring --------------------------------------------------------------------------------

TR_A = bytes.fromhex("400000000a01")
TR_B = bytes.fromhex("400000000b02")
TR_C = bytes.fromhex("400000000c03")
REM = bytes.fromhex("c00000000008")
ALL = b"\xff" * 6


def tr(payload, fc=0x40, rif=b"", dst=TR_B, src=TR_A, ac=0x10):
    if rif:
        src = bytes([src[0] | 0x80]) + src[1:]
    return bytes([ac, fc]) + dst + src + rif + payload


def sv(ident, value):
    return bytes([2 + len(value), ident]) + value


def mac(command, subvectors, dclass=0, sclass=0, **kw):
    body = b"".join(subvectors)
    vector = struct.pack(">HBB", 4 + len(body), (dclass << 4) | sclass, command) + body
    return tr(vector, fc=kw.pop("fc", 0x01), **kw)


DROP = sv(0x0B, b"\x00\x00\x00\x00")
RIF8 = bytes.fromhex("08300011002a0030")   # length 8, non-broadcast, 3 route designators
RIF6 = bytes.fromhex("06b00011002a")       # length 6, direction bit set
RIF_ALL = bytes.fromhex("8270")            # all-routes explorer, empty route

TOKEN_RING = [
    mac(0x05, [sv(0x02, TR_C), DROP], dst=ALL, src=TR_B, ac=0x18, fc=0x05),
    mac(0x06, [sv(0x02, TR_B), DROP], dst=ALL, src=TR_A, fc=0x06),
    mac(0x29, [sv(0x2D, bytes([2, 0, 1, 0, 0, 0])), sv(0x2E, bytes([1, 0, 3, 0, 0, 0])), DROP, sv(0x02, TR_C)],
        dclass=6, sclass=0, dst=REM, src=TR_A, fc=0x00),
    mac(0x28, [sv(0x30, b"\x00\x02"), sv(0x02, TR_C), DROP], dclass=6, dst=REM, src=TR_B),
    mac(0x02, [sv(0x01, b"\x00\x02"), sv(0x02, TR_B), DROP], dst=ALL, src=TR_C, ac=0x10, fc=0x02),
    mac(0x03, [sv(0x02, TR_B), DROP], dst=ALL, src=TR_C, fc=0x03),
    mac(0x04, [sv(0x02, TR_C), DROP], dst=ALL, src=TR_B, fc=0x04),
    mac(0x07, [], dst=TR_A, src=TR_A, fc=0x00),
    mac(0x29, [sv(0x2D, bytes([0, 0, 2, 1, 0, 0])), sv(0x2E, bytes([0, 4, 0, 0, 1, 0])), sv(0x02, TR_C)],
        dclass=6, dst=REM, src=TR_A, rif=RIF6),
    tr(snap(OUI0, 0x0800) + ipv4(6, tcp(1027, 80, b"GET / HTTP/1.0\r\n\r\n")), fc=0x40),
    tr(snap(OUI0, 0x0800) + ipv4(17, udp(1025, 53, dns_query())), rif=RIF8, fc=0x41),
    tr(llc(0xE0, 0xE0) + ipx(0x04, NET1, b"\xff" * 6, 0x0452, NET1, TR_A, 0x4008, sap_query(1, 0x0004)),
       rif=RIF_ALL, dst=ALL),
    tr(netbios_ui(0x0A), rif=RIF6, dst=bytes.fromhex("c00000000080")),
    tr(llc(0x04, 0x04, 0x2B) + bytes(8)),
    tr(snap(OUI0, 0x0806) + struct.pack(">HHBBH", 6, 0x0800, 6, 4, 1) + TR_A + bytes([10, 231, 7, 1])
       + b"\x00" * 6 + bytes([10, 231, 7, 2]), dst=ALL),
    tr(APPLE_SNAP + ddp(4, b"\x01ring echo", 0xFF00, 0x20, 4, 0xFF00, 0x10, 0xFD, with_checksum=True), dst=TR_B),
    tr(APPLE_SNAP + ddp(4, b"\x02ring echo", 0xFF00, 0x10, 0xFD, 0xFF00, 0x20, 4, with_checksum=True, bad=True),
       rif=RIF6, dst=TR_A, src=TR_B),
]


# ---- check and write ---------------------------------------------------------------------------


def tshark_complaints(path):
    """Frame numbers tshark reports as malformed or with an error-level expert item."""
    out = subprocess.run(["tshark", "-n", "-r", path, "-Y", "_ws.malformed or _ws.expert.severity == error",
                          "-T", "fields", "-e", "frame.number", "-e", "_ws.col.Info"],
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if line.strip()]


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else HERE
    _, live = read_pcap(os.path.join(PROTOTREE, "ethernet.pcap"))
    ethernet = NETWARE + APPLETALK + [live[n - 1] for n in LIVE_IPV6] + crafted_ipv6()
    files = [("netware.pcap", 1, ethernet), ("tokenring.pcap", 6, TOKEN_RING)]
    failed = False
    for name, linktype, frames in files:
        path = os.path.join(out_dir, name)
        write_pcap(path, linktype, frames)
        bad = tshark_complaints(path)
        for line in bad:
            print(f"{name}: tshark complains about frame {line}", file=sys.stderr)
        failed = failed or bool(bad)
        print(f"{name}: {len(frames)} frames")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
