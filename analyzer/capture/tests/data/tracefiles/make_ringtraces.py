#!/usr/bin/env python3
"""Writes ring.txt: the hex dump (text2pcap's input) of a small Token Ring trace, frames in
ring bit order as an adapter delivers them: a MAC soft-error report, IP over SNAP with and
without routing fields, IPX over LSAP, NetBIOS, AppleTalk and ARP over SNAP, a broadcast and a
4,000-byte frame. make_tracefiles.sh turns it into ring.pcap, ring.trc and ring.tr1."""

DEST = bytes.fromhex("10005a010203")
SOURCE = bytes.fromhex("10005a0a0b0c")


def ring(llc, route=b"", fc=0x40, dst=DEST, src=SOURCE):
    s = bytearray(src)
    if route:
        s[0] |= 0x80  # the routing indicator
    return bytes([0x10, fc]) + dst + bytes(s) + route + llc


def snap(org, ptype):
    return bytes([0xAA, 0xAA, 0x03]) + bytes.fromhex(org) + ptype.to_bytes(2, "big")


def ip_udp(src, dst, sport, dport, payload=b""):
    total = 28 + len(payload)
    header = bytearray(bytes.fromhex("45000000000100004011") + b"\0\0" + bytes(src) + bytes(dst))
    header[2:4] = total.to_bytes(2, "big")
    s = sum(int.from_bytes(header[i:i + 2], "big") for i in range(0, 20, 2))
    s = (s & 0xFFFF) + (s >> 16)
    header[10:12] = (~s & 0xFFFF).to_bytes(2, "big")
    udp = sport.to_bytes(2, "big") + dport.to_bytes(2, "big") + (8 + len(payload)).to_bytes(2, "big") + b"\0\0"
    return bytes(header) + udp + payload


ROUTE2 = bytes.fromhex("0270")
ROUTE6 = bytes.fromhex("063000110020")
ROUTE10 = bytes.fromhex("0ab000110020003100a0")

frames = [
    # Soft-error report (major vector 0x29) from a station to the ring error monitor.
    ring(bytes.fromhex("0020002902000806" "c00000000008" "0800") + bytes.fromhex("0a2d0201000100"), fc=0x00,
         dst=bytes.fromhex("c00000000008")),
    ring(snap("000000", 0x0800) + ip_udp([10, 0, 0, 1], [10, 0, 0, 2], 1234, 53, b"query")),
    ring(snap("000000", 0x0800) + ip_udp([10, 0, 0, 2], [10, 0, 0, 1], 53, 1234, b"answer"), route=ROUTE6,
         dst=SOURCE, src=DEST),
    # IPX over LSAP E0: NCP request from socket 0x4003 to 0x0451.
    ring(bytes.fromhex("e0e003" "ffff001e0011" "00000001" "000000000002" "0451" "00000001" "10005a0a0b0c" "4003"),
         route=ROUTE2),
    ring(bytes.fromhex("f0f003" "2c00ff" "ef0800000000000000" "5752495445522020202020202020" "2020")),
    # AppleTalk long DDP over SNAP, net 0x0102 node 7 socket 0xFD to net 0x0304 node 9 socket 2.
    ring(snap("080007", 0x809B) + bytes.fromhex("0014000003040102" "0907" "02fd" "04" "abcdef"), route=ROUTE10),
    ring(snap("000000", 0x0806) + bytes.fromhex("0006080006040001" "10005a0a0b0c" "0a000001" "000000000000" "0a000002"),
         dst=bytes.fromhex("ffffffffffff")),
    ring(snap("000000", 0x0800) + ip_udp([10, 0, 0, 1], [10, 0, 0, 3], 4000, 4001, bytes(range(256)) * 15)),
]

with open("ring.txt", "w") as out:
    for i, frame in enumerate(frames):
        out.write("%d.\n" % (1_000_000_000 + i))
        for off in range(0, len(frame), 16):
            out.write("%06x %s\n" % (off, " ".join("%02x" % b for b in frame[off:off + 16])))
        out.write("\n")
