#!/usr/bin/env python3
"""Builds the protocol tree's classification fixture.

ethernet.pcap  = the frames captured live by make_fixture.sh (live.pcap, optional) followed by
                 frames crafted here byte by byte for protocols that cannot be produced live
                 (IPX, AppleTalk, NetBIOS over LLC, STP, SNAP, DECnet, LAT, VLAN, ...).
tokenring.pcap = crafted Token Ring frames (pcap link type 6).

*.expected hold one line per frame: the frame number, the expected identifier path from the root
down to the deepest node, then '|' and what tshark reports for the frame (for the reader).
For live frames the path is derived from tshark's own dissection (protocol layers, IP protocol,
ports, ARP operation); crafted frames carry the path written beside them below.

Usage: build_fixture.py <output folder> [live.pcap]
"""
import os
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TAXA = os.path.join(HERE, "..", "..", "..", "..", "..", "data", "protocols", "taxons.taxa")

# ---- pcap ----------------------------------------------------------------------------------


def read_pcap(path):
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    linktype = struct.unpack(endian + "I", data[20:24])[0]
    frames, pos = [], 24
    while pos + 16 <= len(data):
        _, _, incl, _ = struct.unpack(endian + "IIII", data[pos:pos + 16])
        frames.append(data[pos + 16:pos + 16 + incl])
        pos += 16 + incl
    return linktype, frames


def write_pcap(path, linktype, frames):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype))
        for i, frame in enumerate(frames):
            f.write(struct.pack("<IIII", 1700000000 + i, 0, len(frame), len(frame)))
            f.write(frame)


# ---- frame building ------------------------------------------------------------------------

A = bytes.fromhex("020000000a01")
B = bytes.fromhex("020000000b02")
BCAST = b"\xff" * 6


def pad(frame, size=60):
    return frame + b"\x00" * max(0, size - len(frame))


def eth2(ethertype, payload, dst=B, src=A):
    return pad(dst + src + struct.pack(">H", ethertype) + payload)


def e8023(payload, dst=B, src=A):
    return pad(dst + src + struct.pack(">H", len(payload)) + payload)


def llc(dsap, ssap, control=0x03):
    return bytes([dsap, ssap, control])


def snap(oui, ptype):
    return llc(0xAA, 0xAA) + oui + struct.pack(">H", ptype)


def checksum(data):
    if len(data) % 2:
        data += b"\x00"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ipv4(proto, payload, src="10.231.7.1", dst="10.231.7.2"):
    s = bytes(int(x) for x in src.split("."))
    d = bytes(int(x) for x in dst.split("."))
    head = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 1, 0x4000, 64, proto, 0, s, d)
    head = head[:10] + struct.pack(">H", checksum(head)) + head[12:]
    return head + payload


def udp(sport, dport, payload):
    return struct.pack(">HHHH", sport, dport, 8 + len(payload), 0) + payload


def tcp(sport, dport, payload=b"", flags=0x18):
    return struct.pack(">HHIIBBHHH", sport, dport, 1, 1, 0x50, flags, 8192, 0, 0) + payload


def ipx(ptype, dsock, ssock, payload, checksum_field=0xFFFF):
    return struct.pack(">HHBB4s6sH4s6sH", checksum_field, 30 + len(payload), 0, ptype,
                       b"\x00\x00\x00\x01", b"\xff" * 6, dsock, b"\x00\x00\x00\x01",
                       bytes.fromhex("02000000000a"), ssock) + payload


def ddp_long(ddp_type, data, dsock=0xFD, ssock=0xFD):
    length = 13 + len(data)
    return struct.pack(">HHHHBBBBB", length, 0, 0xFF00, 0xFF01, 0x10, 0x20, dsock, ssock, ddp_type) + data


def ddp_short(ddp_type, data, dsock=2, ssock=2):
    return struct.pack(">HBBB", 5 + len(data), dsock, ssock, ddp_type) + data


def aarp(function, hw_type=1):
    return struct.pack(">HHBBH", hw_type, 0x809B, 6, 4, function) + A + b"\x00\xff\x00\x10" + b"\x00" * 6 + \
        b"\x00\xff\x00\x20"


def arp(op, ptype=0x0800):
    return struct.pack(">HHBBH", 1, ptype, 6, 4, op) + A + bytes([10, 231, 7, 1]) + b"\x00" * 6 + \
        bytes([10, 231, 7, 2])


def dns_query(name="host.ptree.test"):
    q = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\x00"
    return struct.pack(">HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0) + q + struct.pack(">HH", 1, 1)


def netbios_ui(command, name=b"PTREE          \x00"):
    # NetBIOS header: length 44, delimiter EF FF, command, data1, data2 (2), xmit/resp (2+2), names
    return llc(0xF0, 0xF0) + struct.pack("<H", 44) + struct.pack("<H", 0xEFFF) + bytes([command, 0]) + \
        b"\x00\x00" + b"\x00\x00\x01\x00" + name + name


def stp(bpdu_type):
    body = struct.pack(">HBB", 0, 0, bpdu_type)
    if bpdu_type == 0x00:
        body += bytes(31)
    return llc(0x42, 0x42) + body


OUI0 = b"\x00\x00\x00"
TR_AC, TR_FC_LLC = 0x10, 0x40
TR_A = bytes.fromhex("400000000a01")
TR_B = bytes.fromhex("400000000b02")


def tr(payload, fc=TR_FC_LLC, rif=b"", dst=TR_B, src=TR_A):
    if rif:
        src = bytes([src[0] | 0x80]) + src[1:]
    return bytes([TR_AC, fc]) + dst + src + rif + payload


def tr_mac(command, vector=b""):
    body = struct.pack(">HBB", 4 + len(vector), 0x00, command) + vector
    return tr(body, fc=0x01, dst=bytes.fromhex("c00000000008") if command == 0x29 else TR_B)


HTTP_GET = b"GET /index.html HTTP/1.0\r\nHost: b\r\n\r\n"

# (frame, expected path) for crafted Ethernet frames.
ETHERNET = [
    (e8023(stp(0x00), dst=bytes.fromhex("0180c2000000")), [1, 12, 14]),
    (e8023(stp(0x80), dst=bytes.fromhex("0180c2000000")), [1, 12, 15]),
    (e8023(ipx(0x11, 0x0451, 0x4003, b"\x22\x22\x01\x00\x02\x00\x17")), [1, 3000, 3004, 3015]),
    (e8023(ipx(0x04, 0x0453, 0x0453, b"\x00\x02\x00\x00\xc9\xa1\x00\x02\x00\x03")), [1, 3000, 3002, 3038]),
    (e8023(llc(0xE0, 0xE0) + ipx(0x04, 0x0452, 0x4008, b"\x00\x01\x00\x04")), [1, 3500, 3503, 3533]),
    (e8023(llc(0xFF, 0xE0) + b"\x00" * 8), [1, 3500]),
    (e8023(b"\xff\xff" + b"\x00" * 8), [1, 3000]),
    (e8023(snap(OUI0, 0x8137) + ipx(0x01, 0x0453, 0x0453, b"\x00\x02\x00\x00\x00\x10\x00\x01\x00\x02")),
     [1, 3750, 3752, 3788]),
    (eth2(0x8137, ipx(0x05, 0x4005, 0x4005, b"\x80\x00" + b"\x00" * 10)), [2, 3250, 3251]),
    (eth2(0x8137, ipx(0x14, 0x0455, 0x0455, b"\x00" * 16)), [2, 3250, 3255]),
    (eth2(0x8137, ipx(0x11, 0x0451, 0x4003, b"\x33\x33\x01\x00\x02\x00\x00\x00")), [2, 3250, 3254, 3266]),
    (e8023(snap(b"\x08\x00\x07", 0x809B) + ddp_long(2, b"\x21\x01\xff\x01\xfd\x00\x01=\x0bLaserWriter\x01*")),
     [1, 7100, 7106]),
    (e8023(snap(b"\x08\x00\x07", 0x809B) + ddp_long(3, b"\x40\x01\x12\x34\x02\x05\x00\x01")),
     [1, 7100, 7109, 7124, 7131]),
    (e8023(snap(b"\x08\x00\x07", 0x809B) + ddp_long(3, b"\x60\x01\x12\x35\x77\x05\x00\x01")),
     [1, 7100, 7109, 7118]),
    (e8023(snap(b"\x08\x00\x07", 0x809B) + ddp_long(3, b"\x60\x01\x12\x36\x77\x77\x00\x01")),
     [1, 7100, 7109, 7110]),
    (e8023(snap(b"\x08\x00\x07", 0x809B) + ddp_long(3, b"\x90\x00\x12\x34\x01\x04\x00\x00")),
     [1, 7100, 7111, 7122]),
    (e8023(snap(b"\x08\x00\x07", 0x809B) + ddp_long(3, b"\x90\x00\x12\x34\x00\x00\x00\x00")), [1, 7100, 7111]),
    (e8023(snap(b"\x08\x00\x07", 0x809B) + ddp_long(1, b"\xff\x01\x08\x82")), [1, 7100, 7101]),
    (e8023(snap(OUI0, 0x80F3) + aarp(1), dst=bytes.fromhex("090007ffffff")), [1, 400, 401]),
    (eth2(0x80F3, aarp(3), dst=BCAST), [2, 450, 453]),
    (eth2(0x809B, b"\xff\x10\x02" + ddp_long(1, b"\xff\x01\x08\x82"), dst=BCAST), [2, 99, 7500, 7501]),
    (eth2(0x809B, b"\xff\x10\x01" + ddp_short(2, b"\x21\x01\xff\x01\xfd\x00"), dst=BCAST), [2, 99, 7300, 7306]),
    (e8023(netbios_ui(0x0A), dst=bytes.fromhex("030000000001")), [1, 6000, 6001, 6016]),
    (e8023(netbios_ui(0x08), dst=bytes.fromhex("030000000001")), [1, 6000, 6001, 6014]),
    (e8023(snap(OUI0, 0x0800) + ipv4(17, udp(1025, 53, dns_query()))), [1, 2000, 2500, 2513]),
    (e8023(snap(OUI0, 0x0800) + ipv4(6, tcp(1026, 23, b"\xff\xfb\x18"))), [1, 2000, 2400, 2401]),
    (e8023(snap(OUI0, 0x0800) + ipv4(6, tcp(1027, 80, HTTP_GET))), [1, 2000, 2400, 2418]),
    (e8023(snap(OUI0, 0x0800) + ipv4(1, b"\x08\x00\xf7\xff\x00\x00\x00\x00")), [1, 2000, 2100]),
    (e8023(snap(OUI0, 0x0806) + arp(1), dst=BCAST), [1, 520, 521]),
    (e8023(snap(OUI0, 0x8035) + arp(3), dst=BCAST), [1, 530, 533]),
    (eth2(0x6003, struct.pack("<H", 40) + b"\x0b\x02\x00\x00" + bytes(36), dst=bytes.fromhex("ab0000030000"),
          src=bytes.fromhex("aa0004000a04")), [2, 5000, 5001, 5011]),
    (eth2(0x6004, bytes.fromhex("0201000000000000") + bytes(20), dst=bytes.fromhex("09002b00000f")),
     [2, 5000, 5002]),
    (eth2(0x6002, struct.pack("<H", 10) + b"\x07" + bytes(9), dst=bytes.fromhex("ab0000020000")), [2, 5000, 5004]),
    (e8023(snap(OUI0, 0x6003) + bytes(10)), [1, 5200]),
    (eth2(0x8100, struct.pack(">HH", 0x0064, 0x0800) + ipv4(17, udp(1025, 53, dns_query()))), [2, 8100, 8101]),
    (e8023(llc(0x04, 0x04, 0x2B) + bytes(8)), [1, 1600]),
    (e8023(llc(0xFE, 0xFE) + b"\x81\x1c\x01" + bytes(20), dst=bytes.fromhex("09002b000004")), [1, 8000, 8001]),
    (e8023(snap(b"\x00\x00\x0c", 0x2000) + b"\x02\xb4\x00\x00" + bytes(12), dst=bytes.fromhex("01000ccccccc")),
     [1, 13]),
    (eth2(0x0600, struct.pack(">HHBB", 0xFFFF, 40, 0, 2) + bytes(26) + b"\x00\x01" + bytes(8)),
     [2, 4000, 4002]),
    (eth2(0x0BAD, bytes(20)), [2, 4500]),
    (eth2(0x8035, arp(3), dst=BCAST), [2, 510, 513]),
    (eth2(0x8035, arp(4)), [2, 510, 514]),
    (eth2(0x9000, b"\x00\x00\x02\x00" + A + b"\x01\x00" + bytes(30)), [2, 11]),
    (e8023(llc(0x5A, 0x5A) + bytes(10)), [1]),
    (eth2(0x1234, bytes(10)), [2]),
    (eth2(0x88CC, bytes.fromhex("0207040200000000000a") + bytes(16), dst=bytes.fromhex("0180c200000e")),
     [2, 8110]),
    (pad(B + A + struct.pack(">H", 1500) + b"\xff\xff" + bytes(20)), [1, 3000]),
    (pad(B + A + struct.pack(">H", 1501) + b"\xff\xff" + bytes(20)), [2]),
    (eth2(0x0800, ipv4(17, udp(1030, 69, b"\x00\x01hello.txt\x00octet\x00"))), [2, 1000, 1500, 1511]),
    (eth2(0x0800, ipv4(17, udp(1031, 137, bytes.fromhex("abcd0110000100000000000020434b4141414141414141414141414141414141414141414141414141414141410000210001")))),
     [2, 1000, 1500, 1512]),
]

TR_SNAP_IP = snap(OUI0, 0x0800)
RIF = bytes.fromhex("08300011002a0000")  # routing control (length 8) and three route designators

# (frame, expected path) for crafted Token Ring frames.
TOKEN_RING = [
    (tr_mac(0x05, bytes.fromhex("0008") + bytes(6)), [4, 100, 104]),
    (tr_mac(0x29, bytes.fromhex("0a2d") + bytes(10)), [4, 100, 108]),
    (tr_mac(0x02, bytes.fromhex("0401") + bytes(4)), [4, 100, 101]),
    (tr(TR_SNAP_IP + ipv4(6, tcp(1027, 80, HTTP_GET))), [4, 2000, 2400, 2418]),
    (tr(TR_SNAP_IP + ipv4(17, udp(1025, 53, dns_query())), rif=RIF), [4, 2000, 2500, 2513]),
    (tr(TR_SNAP_IP + ipv4(6, tcp(1026, 23, b"login: ")), rif=bytes.fromhex("06300011002a")), [4, 2000, 2400, 2401]),
    (tr(snap(OUI0, 0x0806) + arp(1, ptype=0x0800), dst=b"\xff" * 6), [4, 520, 521]),
    (tr(netbios_ui(0x0A), rif=RIF, dst=bytes.fromhex("c00000000080")), [4, 6000, 6001, 6016]),
    (tr(llc(0xE0, 0xE0) + ipx(0x04, 0x0452, 0x4008, b"\x00\x01\x00\x04")), [4, 3500, 3503, 3533]),
    (tr(llc(0xF4, 0xF4) + bytes(10)), [4, 160]),
    (tr(llc(0x04, 0x04, 0x2B) + bytes(8), rif=RIF), [4, 1600]),
    (tr(llc(0x5A, 0x5A) + bytes(8)), [4]),
]

# ---- expected paths of live frames, from tshark --------------------------------------------


def services():
    table = []
    with open(TAXA) as f:
        for line in f:
            m = re.match(r"\s*service\s+(\d+)\s+(\d+)\s", line)
            if m:
                table.append((int(m.group(1)), int(m.group(2))))
    return table


# tshark application protocols and the service numbers of the tree that may carry them.
APP = {"http": {18, 27}, "ftp": {7}, "ftp-data": {2}, "smtp": {9}, "imf": {9}, "telnet": {1}, "nntp": {6},
       "dns": {13}, "tftp": {11}, "snmp": {8}, "nbns": {12}, "ntp": {21}, "data": None}


def first(value):
    return value.split(",")[0] if value else ""


def live_path(fields, svc):
    protocols = fields["frame.protocols"].split(":")
    etype = int(first(fields["eth.type"]), 16) if fields["eth.type"] else None
    if etype is None:
        raise SystemExit("live frame %s is not Ethernet Type 2: %s" % (fields["frame.number"], protocols))
    path = [2]

    def ports(kind):
        return [int(first(fields[kind + ".srcport"])), int(first(fields[kind + ".dstport"]))]

    def service(base, kind):
        ps = ports(kind)
        for number, port in svc:
            if port in ps:
                app = [p for p in protocols[protocols.index(kind) + 1:] if p in APP and APP[p]]
                if app and number not in APP[app[0]]:
                    raise SystemExit("frame %s: tshark says %s, the tree's port rule says service %d"
                                     % (fields["frame.number"], app[0], number))
                return [base + number]
        return []

    if etype == 0x0800:
        path.append(1000)
        proto = int(first(fields["ip.proto"]))
        ihl = int(first(fields["ip.hdr_len"]))
        sub = {1: 1100, 2: 1200, 6: 1400, 17: 1500, 89: 1300, 47: 1350}.get(proto)
        if sub:
            path.append(sub)
            if proto in (6, 17) and ihl == 20:
                path += service(sub, "tcp" if proto == 6 else "udp")
    elif etype == 0x0806:
        path += [500] + ({1: [501], 2: [502]}.get(int(first(fields["arp.opcode"])), []))
    elif etype == 0x86DD:
        path.append(8300)
        nxt = int(first(fields["ipv6.nxt"]))
        sub = {58: 8358, 6: 8400, 17: 8500}.get(nxt)
        if sub:
            path.append(sub)
            if nxt in (6, 17):
                path += service(sub, "tcp" if nxt == 6 else "udp")
    else:
        raise SystemExit("live frame %s has an unexpected type %04x" % (fields["frame.number"], etype))
    return path


FIELDS = ["frame.number", "frame.protocols", "eth.type", "ip.proto", "ip.hdr_len", "tcp.srcport", "tcp.dstport",
          "udp.srcport", "udp.dstport", "arp.opcode", "ipv6.nxt"]


def tshark(path):
    cmd = ["tshark", "-n", "-r", path, "-T", "fields", "-E", "separator=/t", "-E", "occurrence=a"]
    for f in FIELDS:
        cmd += ["-e", f]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        values = line.split("\t")
        rows.append(dict(zip(FIELDS, values + [""] * (len(FIELDS) - len(values)))))
    return rows


def write_expected(path, paths, rows):
    with open(path, "w") as f:
        f.write("# frame: expected identifier path, root first | what tshark reports\n")
        for i, p in enumerate(paths):
            f.write("%d: %s | %s\n" % (i + 1, " ".join(str(x) for x in p), rows[i]["frame.protocols"]))


def main():
    out = sys.argv[1]
    live = read_pcap(sys.argv[2])[1] if len(sys.argv) > 2 else []
    eth_frames = list(live) + [f for f, _ in ETHERNET]
    write_pcap(os.path.join(out, "ethernet.pcap"), 1, eth_frames)
    rows = tshark(os.path.join(out, "ethernet.pcap"))
    svc = services()
    paths = [live_path(rows[i], svc) for i in range(len(live))] + [p for _, p in ETHERNET]
    write_expected(os.path.join(out, "ethernet.expected"), paths, rows)

    write_pcap(os.path.join(out, "tokenring.pcap"), 6, [f for f, _ in TOKEN_RING])
    rows = tshark(os.path.join(out, "tokenring.pcap"))
    write_expected(os.path.join(out, "tokenring.expected"), [p for _, p in TOKEN_RING], rows)


main()
