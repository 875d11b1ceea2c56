// The protocol identifiers that the rest of the system names (plug-ins, address and port
// extraction, filters, the Token Ring edition): each one reached by a crafted frame of its
// encapsulation, with the whole identifier path from the root checked, so a wrong parent, a
// rule that tests the wrong byte or a general rule standing before a specific one shows up.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/base/ProtocolTree.h"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Path = std::vector<TaxonId>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Path operator+(Path a, const Path& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }
Bytes Be16(unsigned v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

// ---- Ethernet frames ------------------------------------------------------------------------

const Bytes kMacs = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};

Bytes Eth2(unsigned type, const Bytes& payload) { return kMacs + Be16(type) + payload; }
// An IEEE 802.3 frame: the type/length word holds the length of what follows.
Bytes Dot3(const Bytes& payload) { return kMacs + Be16(static_cast<unsigned>(payload.size())) + payload; }
Bytes Llc(std::uint8_t dsap, std::uint8_t ssap, std::uint8_t control = 0x03) { return {dsap, ssap, control}; }
Bytes Snap(std::uint32_t oui, unsigned type) {
  return Bytes{0xAA, 0xAA, 0x03, static_cast<std::uint8_t>(oui >> 16), static_cast<std::uint8_t>(oui >> 8),
               static_cast<std::uint8_t>(oui)} +
         Be16(type);
}

// IPv4 with a 20-byte header (or `words` 32-bit words), then the payload.
Bytes Ipv4(std::uint8_t protocol, const Bytes& payload, std::uint8_t words = 5) {
  Bytes h = {static_cast<std::uint8_t>(0x40 | words), 0x00};
  h = h + Be16(static_cast<unsigned>(words * 4u + payload.size())) +
      Bytes{0x12, 0x34, 0x40, 0x00, 0x40, protocol, 0x00, 0x00, 10, 0, 0, 1, 10, 0, 0, 2};
  return h + Zeros(words * 4u - 20u) + payload;
}
Bytes Ipv6(std::uint8_t next, const Bytes& payload) {
  return Bytes{0x60, 0x00, 0x00, 0x00} + Be16(static_cast<unsigned>(payload.size())) + Bytes{next, 64} +
         Zeros(32) + payload;
}
// The start of a TCP or UDP header: the two ports and some bytes after them.
Bytes Ports(unsigned source, unsigned destination) { return Be16(source) + Be16(destination) + Zeros(16); }

// IPX header (30 bytes) and payload.
Bytes Ipx(std::uint8_t type, unsigned destSocket, unsigned srcSocket, const Bytes& payload = {}) {
  Bytes h = Bytes{0xFF, 0xFF} + Be16(30u + static_cast<unsigned>(payload.size())) + Bytes{0x00, type};
  h = h + Zeros(4) + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + Be16(destSocket);
  h = h + Zeros(4) + Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05} + Be16(srcSocket);
  return h + payload;
}

// ARP and AARP share one layout: hardware type, protocol type, lengths, operation, addresses.
Bytes Arp(unsigned op, unsigned protocolType = 0x0800) {
  return Be16(1) + Be16(protocolType) + Bytes{6, 4} + Be16(op) + Zeros(20);
}

// AppleTalk DDP: long (13-byte) and short (5-byte) headers, ATP header.
Bytes LongDdp(std::uint8_t type, std::uint8_t destSocket, const Bytes& data) {
  return Be16(13u + static_cast<unsigned>(data.size())) +
         Bytes{0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x10, 0x20, destSocket, 0x80, type} + data;
}
Bytes ShortDdp(std::uint8_t type, std::uint8_t destSocket, const Bytes& data) {
  return Be16(5u + static_cast<unsigned>(data.size())) + Bytes{destSocket, 0x80, type} + data;
}
Bytes Atp(std::uint8_t control, std::uint8_t user0, std::uint8_t user1, const Bytes& data = {}) {
  return Bytes{control, 0x01, 0x12, 0x34, user0, user1, 0x00, 0x00} + data;
}
Bytes Phase2(const Bytes& ddp) { return Dot3(Snap(0x080007, 0x809B) + ddp); }

// ---- Token Ring frames ----------------------------------------------------------------------

// An LLC frame (access control with the token bit, frame control type 01); a non-empty routing
// field sets the routing indicator in the source address.
Bytes TrLlc(const Bytes& llcAndPayload, const Bytes& routing = {}) {
  Bytes f = {0x10, 0x40, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x10, 0x00, 0x5A, 0x08, 0x00, 0x01};
  if (!routing.empty()) f[8] |= 0x80;
  return f + routing + llcAndPayload;
}
// A MAC frame with the given major vector command.
Bytes TrMac(std::uint8_t command) {
  return Bytes{0x10, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x10, 0x00, 0x5A, 0x08, 0x00, 0x01} +
         Bytes{0x00, 0x10, 0x06, command} + Zeros(12);
}
const Bytes kRouting6 = {0x06, 0x30, 0x00, 0x10, 0x00, 0x20};

// ---- The table ------------------------------------------------------------------------------

struct NamedIdRow {
  std::string what;
  Medium medium;
  Bytes frame;
  Path path;  // root first
};

std::vector<NamedIdRow> NamedRows() {
  const Medium E = Medium::Ethernet;
  const Medium T = Medium::TokenRing;
  std::vector<NamedIdRow> rows = {
      // Roots and the 802.3 / Ethernet Type 2 boundary.
      {"type/length 1500 is a length", E, kMacs + Be16(1500) + Snap(0, 0x0800) + Ipv4(0x99, {}), {1, 2000}},
      {"type/length 1501 is a type", E, kMacs + Be16(1501) + Snap(0, 0x0800) + Ipv4(0x99, {}), {2}},
      {"unknown LSAP", E, Dot3(Llc(0x7C, 0x7C) + Zeros(20)), {1}},
      {"unknown type", E, Eth2(0x1234, Zeros(30)), {2}},

      // Children of the 802.3 root, in their order.
      {"SNA", E, Dot3(Llc(0x04, 0x04) + Zeros(20)), {1, 1600}},
      {"spanning tree, unknown BPDU type", E, Dot3(Llc(0x42, 0x42) + Bytes{0, 0, 0, 0x55} + Zeros(30)), {1, 12}},
      {"AppleTalk phase 2", E, Phase2(LongDdp(0x00, 0x80, Zeros(8))), {1, 7100}},
      {"AARP behind SNAP", E, Dot3(Snap(0, 0x80F3) + Arp(0, 0x809B)), {1, 400}},
      {"AARP request behind SNAP", E, Dot3(Snap(0, 0x80F3) + Arp(1, 0x809B)), {1, 400, 401}},
      {"AARP response behind SNAP", E, Dot3(Snap(0, 0x80F3) + Arp(2, 0x809B)), {1, 400, 402}},
      {"AARP probe behind SNAP", E, Dot3(Snap(0, 0x80F3) + Arp(3, 0x809B)), {1, 400, 403}},
      {"IP behind SNAP", E, Dot3(Snap(0, 0x0800) + Ipv4(0x99, Zeros(8))), {1, 2000}},
      {"ARP behind SNAP", E, Dot3(Snap(0, 0x0806) + Arp(9)), {1, 520}},
      {"ARP request behind SNAP", E, Dot3(Snap(0, 0x0806) + Arp(1)), {1, 520, 521}},
      {"ARP response behind SNAP", E, Dot3(Snap(0, 0x0806) + Arp(2)), {1, 520, 522}},
      {"RARP behind SNAP", E, Dot3(Snap(0, 0x8035) + Arp(9)), {1, 530}},
      {"RARP request behind SNAP", E, Dot3(Snap(0, 0x8035) + Arp(3)), {1, 530, 533}},
      {"RARP response behind SNAP", E, Dot3(Snap(0, 0x8035) + Arp(4)), {1, 530, 534}},
      {"raw IPX", E, Dot3(Ipx(0, 0x1234, 0x5678)), {1, 3000}},
      {"IPX behind LSAP E0", E, Dot3(Llc(0xE0, 0xE0) + Ipx(0, 0x1234, 0x5678)), {1, 3500}},
      {"DSAP FF, SSAP E0: IPX-LSAP by its second alternative", E, Dot3(Llc(0xFF, 0xE0) + Zeros(40)), {1, 3500}},
      {"DSAP FF, SSAP FF: raw IPX, the earlier sibling", E, Dot3(Llc(0xFF, 0xFF) + Zeros(40)), {1, 3000}},
      {"IPX behind SNAP", E, Dot3(Snap(0, 0x8137) + Ipx(0, 0x1234, 0x5678)), {1, 3750}},
      {"DECnet behind SNAP", E, Dot3(Snap(0, 0x6003) + Zeros(20)), {1, 5200}},
      {"NetBEUI", E, Dot3(Llc(0xF0, 0xF0) + Zeros(30)), {1, 6000}},
      {"OSI", E, Dot3(Llc(0xFE, 0xFE) + Bytes{0x00} + Zeros(20)), {1, 8000}},
      {"XNS behind SNAP", E, Dot3(Snap(0, 0x0600) + Zeros(30)), {1, 4250}},
      {"VINES on LSAP BC", E, Dot3(Llc(0xBC, 0xBC) + Zeros(30)), {1, 4600}},
      {"VINES IP behind SNAP", E, Dot3(Snap(0, 0x0BAD) + Zeros(30)), {1, 4700}},
      {"VINES echo behind SNAP", E, Dot3(Snap(0, 0x0BAF) + Zeros(30)), {1, 4701}},
      {"Cisco discovery", E, Dot3(Snap(0x00000C, 0x2000) + Zeros(30)), {1, 13}},

      // Children of the Ethernet Type 2 root.
      {"loopback", E, Eth2(0x9000, Zeros(30)), {2, 11}},
      {"AppleTalk phase 1, other LLAP type", E, Eth2(0x809B, Bytes{0x10, 0x20, 0x03} + Zeros(20)), {2, 99}},
      {"short DDP", E, Eth2(0x809B, Bytes{0x10, 0x20, 0x01} + ShortDdp(0x00, 0x80, Zeros(8))), {2, 99, 7300}},
      {"long DDP", E, Eth2(0x809B, Bytes{0x10, 0x20, 0x02} + LongDdp(0x00, 0x80, Zeros(8))), {2, 99, 7500}},
      {"short DDP NBP lookup", E, Eth2(0x809B, Bytes{0x10, 0x20, 0x01} + ShortDdp(0x02, 0x02, Bytes{0x21, 0x01})),
       {2, 99, 7300, 7306}},
      {"long DDP ASP command", E,
       Eth2(0x809B, Bytes{0x10, 0x20, 0x02} + LongDdp(0x03, 0x80, Atp(0x40, 0x02, 0x00))), {2, 99, 7500, 7509, 7524}},
      {"AARP", E, Eth2(0x80F3, Arp(0, 0x809B)), {2, 450}},
      {"AARP request", E, Eth2(0x80F3, Arp(1, 0x809B)), {2, 450, 451}},
      {"AARP response", E, Eth2(0x80F3, Arp(2, 0x809B)), {2, 450, 452}},
      {"AARP probe", E, Eth2(0x80F3, Arp(3, 0x809B)), {2, 450, 453}},
      {"IP", E, Eth2(0x0800, Ipv4(0x99, Zeros(8))), {2, 1000}},
      {"ARP", E, Eth2(0x0806, Arp(9)), {2, 500}},
      {"ARP request", E, Eth2(0x0806, Arp(1)), {2, 500, 501}},
      {"ARP response", E, Eth2(0x0806, Arp(2)), {2, 500, 502}},
      {"RARP", E, Eth2(0x8035, Arp(9)), {2, 510}},
      {"RARP request", E, Eth2(0x8035, Arp(3)), {2, 510, 513}},
      {"RARP response", E, Eth2(0x8035, Arp(4)), {2, 510, 514}},
      {"IPv6", E, Eth2(0x86DD, Ipv6(0x99, Zeros(8))), {2, 8300}},
      {"IPX in Type 2", E, Eth2(0x8137, Ipx(0, 0x1234, 0x5678)), {2, 3250}},
      {"DECnet, other DEC type", E, Eth2(0x6006, Zeros(30)), {2, 5000}},
      {"XNS", E, Eth2(0x0600, Zeros(30)), {2, 4000}},
      {"VINES IP", E, Eth2(0x0BAD, Zeros(30)), {2, 4500}},
      {"VINES echo", E, Eth2(0x0BAF, Zeros(30)), {2, 4501}},

      // IP: a port is recognised as source or destination, only behind a 20-byte header.
      {"HTTP answer (source port 80)", E, Eth2(0x0800, Ipv4(6, Ports(80, 40000))), {2, 1000, 1400, 1418}},
      {"TCP to port 80 behind a 24-byte IP header", E, Eth2(0x0800, Ipv4(6, Ports(40000, 80), 6)), {2, 1000, 1400}},
      {"UDP, unknown ports", E, Eth2(0x0800, Ipv4(17, Ports(40000, 40001))), {2, 1000, 1500}},

      // Token Ring: its own children, then the former 802.3 children, past any routing field.
      {"token", T, Bytes{0x00, 0x00, 0x00}, {4, 150}},
      {"token of priority 3", T, Bytes{0x60, 0x00, 0x00}, {4, 150}},
      {"MAC frame, other vector", T, TrMac(0x7F), {4, 100}},
      {"MAC beacon", T, TrMac(0x02), {4, 100, 101}},
      {"MAC report soft error", T, TrMac(0x29), {4, 100, 108}},
      {"MAC report monitor error", T, TrMac(0x28), {4, 100, 109}},
      {"LLC frame, unknown LSAP", T, TrLlc(Llc(0x7C, 0x7C) + Zeros(20)), {4}},
      {"LAN management", T, TrLlc(Llc(0xF4, 0xF4) + Zeros(20)), {4, 160}},
      {"SNA", T, TrLlc(Llc(0x04, 0x04) + Zeros(20)), {4, 1600}},
      {"spanning tree", T, TrLlc(Llc(0x42, 0x42) + Bytes{0, 0, 0, 0x55} + Zeros(20)), {4, 12}},
      {"IP behind SNAP", T, TrLlc(Snap(0, 0x0800) + Ipv4(0x99, Zeros(8))), {4, 2000}},
      {"routed HTTP behind SNAP", T, TrLlc(Snap(0, 0x0800) + Ipv4(6, Ports(40000, 80)), kRouting6),
       {4, 2000, 2400, 2418}},
      {"routed ICMP behind SNAP", T, TrLlc(Snap(0, 0x0800) + Ipv4(1, Zeros(8)), kRouting6), {4, 2000, 2100}},
      {"routed ARP request behind SNAP", T, TrLlc(Snap(0, 0x0806) + Arp(1), kRouting6), {4, 520, 521}},
      {"RARP behind SNAP", T, TrLlc(Snap(0, 0x8035) + Arp(4)), {4, 530, 534}},
      {"routed AppleTalk NBP", T, TrLlc(Snap(0x080007, 0x809B) + LongDdp(0x02, 0x02, {0x21, 0x01}), kRouting6),
       {4, 7100, 7106}},
      {"AARP request", T, TrLlc(Snap(0, 0x80F3) + Arp(1, 0x809B)), {4, 400, 401}},
      {"routed raw IPX", T, TrLlc(Ipx(0, 0x1234, 0x5678), kRouting6), {4, 3000}},
      {"IPX-LSAP SAP request", T, TrLlc(Llc(0xE0, 0xE0) + Ipx(4, 0x0452, 0x4000, Be16(1))), {4, 3500, 3503, 3533}},
      {"routed IPX-SNAP NCP", T, TrLlc(Snap(0, 0x8137) + Ipx(17, 0x0451, 0x4003, Be16(0x2222)), kRouting6),
       {4, 3750, 3754, 3765}},
      {"DECnet behind SNAP", T, TrLlc(Snap(0, 0x6003) + Zeros(20)), {4, 5200}},
      {"NetBEUI", T, TrLlc(Llc(0xF0, 0xF0) + Zeros(30)), {4, 6000}},
      {"OSI", T, TrLlc(Llc(0xFE, 0xFE) + Bytes{0x00} + Zeros(20)), {4, 8000}},
      {"XNS behind SNAP", T, TrLlc(Snap(0, 0x0600) + Zeros(30)), {4, 4250}},
      {"VINES", T, TrLlc(Llc(0xBC, 0xBC) + Zeros(30)), {4, 4600}},
      {"Type 2 bytes in a Token Ring frame reach no Ethernet node", T,
       Bytes{0x10, 0x40, 0xC0, 0, 0, 0, 0, 0x08, 0x10, 0, 0x5A, 0x08, 0x08, 0x00} + Ipv4(6, Ports(40000, 80)), {4}},
  };

  // IP transports and services, behind Ethernet Type 2 (IP header at 14) and behind SNAP (22).
  struct Service {
    const char* what;
    std::uint8_t protocol;
    unsigned port;       // destination port; 0 = the transport's unknown ports
    TaxonId transport;   // +100, +400, +500
    TaxonId service;     // +n under the transport, 0 = none
  };
  const Service services[] = {
      {"ICMP", 1, 0, 100, 0},         {"TCP", 6, 0, 400, 0},          {"UDP", 17, 0, 500, 0},
      {"Telnet", 6, 23, 400, 1},      {"NNTP", 6, 119, 400, 6},       {"FTP", 6, 21, 400, 7},
      {"SMTP", 6, 25, 400, 9},        {"DNS over TCP", 6, 53, 400, 13}, {"HTTP", 6, 80, 400, 18},
      {"HTTP proxy", 6, 8080, 400, 27}, {"FTP over UDP", 17, 21, 500, 7}, {"SMTP over UDP", 17, 25, 500, 9},
      {"DNS", 17, 53, 500, 13},       {"HTTP over UDP", 17, 80, 500, 18}, {"HTTP proxy over UDP", 17, 8080, 500, 27},
  };
  for (const Service& s : services) {
    Bytes transport = s.protocol == 1 ? Zeros(8) : Ports(40000, s.port ? s.port : 40001);
    for (TaxonId ip : {TaxonId{1000}, TaxonId{2000}}) {
      Bytes frame = ip == 1000 ? Eth2(0x0800, Ipv4(s.protocol, transport))
                               : Dot3(Snap(0, 0x0800) + Ipv4(s.protocol, transport));
      Path path = {static_cast<TaxonId>(ip == 1000 ? 2 : 1), ip, static_cast<TaxonId>(ip + s.transport)};
      if (s.service) path.push_back(static_cast<TaxonId>(ip + s.transport + s.service));
      rows.push_back({std::string(s.what) + (ip == 1000 ? "" : " behind SNAP"), E, frame, path});
    }
  }

  // IPX families: the same subtree behind each of the four encapsulations.
  struct IpxCase {
    int n, parent;  // +n and its parent +m (0 = the family root)
    std::uint8_t type;
    unsigned destSocket, srcSocket;
    Bytes payload;
  };
  const IpxCase ipx[] = {
      {1, 0, 5, 0x1234, 0x5678, {}},                  // SPX
      {2, 0, 0, 0x0453, 0x0453, Be16(9)},             // RIP, other operation
      {37, 2, 0, 0x0453, 0x4000, Be16(1)},            // RIP request
      {38, 2, 0, 0x4000, 0x0453, Be16(2)},            // RIP response
      {3, 0, 4, 0x0452, 0x0452, Be16(9)},             // SAP, other query
      {33, 3, 4, 0x0452, 0x4000, Be16(3)},            // SAP nearest query
      {34, 3, 4, 0x4000, 0x0452, Be16(2)},            // SAP general response
      {4, 0, 17, 0x0451, 0x4003, Be16(0x1234)},       // NCP, other type
      {14, 4, 17, 0x0451, 0x4003, Be16(0x1111)},      // NCP create connection
      {15, 4, 17, 0x0451, 0x4003, Be16(0x2222)},      // NCP request
      {16, 4, 17, 0x4003, 0x0451, Be16(0x3333)},      // NCP reply
      {17, 4, 17, 0x0451, 0x4003, Be16(0x5555)},      // NCP destroy connection
      {18, 4, 17, 0x0451, 0x4003, Be16(0x7777)},      // NCP burst
      {19, 4, 17, 0x4003, 0x0451, Be16(0x9999)},      // NCP server busy
      {5, 0, 20, 0x0455, 0x0455, {}},                 // NetBIOS (type 14)
      {25, 0, 0, 0x0456, 0x4000, {}},                 // diagnostics
      {26, 0, 0, 0x0457, 0x0457, {}},                 // serialization
      {27, 0, 0, 0x4001, 0x4002, {}},                 // watchdog
      {28, 0, 0, 0x4005, 0x0002, {}},                 // echo
  };
  for (const IpxCase& c : ipx) {
    Bytes packet = Ipx(c.type, c.destSocket, c.srcSocket, c.payload);
    struct Family {
      TaxonId root, id;
      Bytes frame;
    } families[] = {
        {1, 3000, Dot3(packet)},
        {2, 3250, Eth2(0x8137, packet)},
        {1, 3500, Dot3(Llc(0xE0, 0xE0) + packet)},
        {1, 3750, Dot3(Snap(0, 0x8137) + packet)},
    };
    for (const Family& f : families) {
      Path path = {f.root, f.id};
      if (c.parent) path.push_back(static_cast<TaxonId>(f.id + c.parent));
      path.push_back(static_cast<TaxonId>(f.id + c.n));
      rows.push_back({"IPX +" + std::to_string(c.n) + " under " + std::to_string(f.id), E, f.frame, path});
    }
  }

  // AppleTalk phase 2 datagrams 7101-7131.
  struct DdpCase {
    Path below;  // the path below 7100
    std::uint8_t type, destSocket;
    Bytes data;
  };
  const DdpCase ddp[] = {
      {{7101}, 1, 0x01, Zeros(4)},                                  // RTMP
      {{7105}, 2, 0x02, {0x11, 0x01}},                              // NBP broadcast request
      {{7106}, 2, 0x02, {0x21, 0x01}},                              // NBP lookup
      {{7107}, 2, 0x02, {0x31, 0x01}},                              // NBP lookup reply
      {{7108}, 2, 0x02, {0x41, 0x01}},                              // NBP forward request
      {{7109}, 3, 0x80, Atp(0x40, 0x00, 0x00)},                     // ATP request
      {{7109, 7110}, 3, 0x80, Atp(0x60, 0x00, 0x00)},               // exactly-once request
      {{7111}, 3, 0x80, Atp(0x80, 0x00, 0x00)},                     // ATP response
      {{7112}, 3, 0x80, Atp(0xC0, 0x00, 0x00)},                     // ATP release
      {{7109, 7113}, 3, 0x06, Atp(0x40, 0x07, 0x00)},               // ZIP GetMyZone
      {{7109, 7114}, 3, 0x06, Atp(0x40, 0x08, 0x00)},               // ZIP GetZoneList
      {{7109, 7115}, 3, 0x06, Atp(0x40, 0x09, 0x00)},               // ZIP GetLocalZones
      {{7109, 7116}, 3, 0x80, Atp(0x40, 0x20, 0x01)},               // PAP OpenConn
      {{7109, 7117}, 3, 0x80, Atp(0x40, 0x20, 0x03)},               // PAP SendData
      {{7109, 7118}, 3, 0x80, Atp(0x40, 0x20, 0x05)},               // PAP Tickle
      {{7109, 7119}, 3, 0x80, Atp(0x40, 0x20, 0x06)},               // PAP CloseConn
      {{7109, 7120}, 3, 0x80, Atp(0x40, 0x20, 0x08)},               // PAP SendStatus
      {{7111, 7121}, 3, 0x80, Atp(0x80, 0x20, 0x02)},               // PAP OpenConnReply
      {{7111, 7122}, 3, 0x80, Atp(0x80, 0x20, 0x04)},               // PAP Data
      {{7109, 7123}, 3, 0x80, Atp(0x40, 0x01, 0x00)},               // ASP CloseSession
      {{7109, 7124}, 3, 0x80, Atp(0x40, 0x02, 0x00)},               // ASP Command, no AFP byte
      {{7109, 7125}, 3, 0x80, Atp(0x40, 0x03, 0x00)},               // ASP GetStatus
      {{7109, 7126}, 3, 0x80, Atp(0x40, 0x04, 0x00)},               // ASP OpenSession
      {{7109, 7127}, 3, 0x80, Atp(0x40, 0x05, 0x00)},               // ASP Tickle
      {{7109, 7128}, 3, 0x80, Atp(0x40, 0x06, 0x00)},               // ASP Write
      {{7109, 7129}, 3, 0x80, Atp(0x40, 0x07, 0x00)},               // ASP WriteContinue
      {{7109, 7130}, 3, 0x80, Atp(0x40, 0x08, 0x00)},               // ASP Attention
      {{7109, 7124, 7131}, 3, 0x80, Atp(0x60, 0x02, 0x00, {0x23})}, // AFP in an ASP command
  };
  for (const DdpCase& c : ddp) {
    Path path = Path{1, 7100} + c.below;
    rows.push_back({"AppleTalk " + std::to_string(c.below.back()), E, Phase2(LongDdp(c.type, c.destSocket, c.data)),
                    path});
  }
  return rows;
}

const TaxonTree& Tree(Medium medium) {
  static TaxonTree ethernet, ring;
  static bool ethernetOk = ethernet.Load(BuiltInTaxonResources(), Medium::Ethernet);
  static bool ringOk = ring.Load(BuiltInTaxonResources(), Medium::TokenRing);
  EXPECT_TRUE(ethernetOk) << ethernet.LoadError();
  EXPECT_TRUE(ringOk) << ring.LoadError();
  return medium == Medium::Ethernet ? ethernet : ring;
}

Path PathOf(const TaxonTree& tree, TaxonId id) {
  Path path;
  TaxonId scratch[2];
  for (TaxonId link : tree.Chain(id, scratch)) {
    if (link != 0) path.insert(path.begin(), link);
  }
  return path;
}

std::string Text(const Path& path) {
  std::ostringstream s;
  for (TaxonId id : path) s << id << ' ';
  return s.str();
}

TEST(ProtocolTreeNamedIds, EachCraftedFrameReachesItsIdentifierPath) {
  for (const NamedIdRow& row : NamedRows()) {
    const TaxonTree& tree = Tree(row.medium);
    TaxonId id = tree.Classify(zw::ByteView(row.frame.data(), row.frame.size()));
    EXPECT_EQ(Text(PathOf(tree, id)), Text(row.path))
        << (row.medium == Medium::Ethernet ? "Ethernet: " : "Token Ring: ") << row.what;
  }
}

TEST(ProtocolTreeNamedIds, EveryNamedIdentifierHasAFrameThatReachesIt) {
  // The identifiers the system's other parts name: address and port families, plug-in lists,
  // filters and the Token Ring edition.
  std::set<TaxonId> named = {
      1,    2,    4,    11,   12,   13,   99,   100,  150,  160,  400,  401,  402,  403,  450,  451,  452,
      453,  500,  501,  502,  510,  513,  514,  520,  521,  522,  530,  533,  534,  1000, 1100, 1400, 1401,
      1406, 1413, 1418, 1427, 1513, 1518, 1527, 1600, 2000, 2100, 2400, 2401, 2407, 2409, 2413, 2418, 2427,
      2507, 2509, 2513, 2518, 2527, 3000, 3250, 3500, 3750, 4000, 4250, 4500, 4501, 4600, 4700, 4701, 5000,
      5200, 6000, 7100, 7300, 7500, 8000, 8300,
  };
  for (TaxonId family : {TaxonId{3000}, TaxonId{3250}, TaxonId{3500}, TaxonId{3750}}) {
    for (int n : {1, 2, 3, 4, 5, 14, 15, 16, 17, 18, 19, 25, 26, 27, 28, 33, 34, 37, 38}) {
      named.insert(static_cast<TaxonId>(family + n));
    }
  }
  for (TaxonId id = 7105; id <= 7131; ++id) named.insert(id);

  std::set<TaxonId> reached;
  for (const NamedIdRow& row : NamedRows()) reached.insert(row.path.back());
  for (TaxonId id : named) EXPECT_TRUE(reached.count(id)) << id << " has no frame in the table";
}

}  // namespace
}  // namespace zx
