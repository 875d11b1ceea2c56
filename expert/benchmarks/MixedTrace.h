#pragma once
// A generated mixed trace for the decoder's benchmarks and tests: TCP conversations between
// many hosts, UDP, ICMP, ARP and IPX frames with correct checksums, from a fixed seed, so the
// same frame count always gives the same frames.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "expert/decode/NetDecoder.h"
#include "platform/ByteView.h"
#include "platform/Checksums.h"

namespace tw::bench {

struct MixedTrace {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> offsets;  // frame i is bytes[offsets[i], offsets[i + 1])
  std::vector<double> times;         // microseconds
  std::size_t size() const { return times.size(); }
};

class Generator {
 public:
  explicit Generator(MixedTrace& t) : t_(t) {}

  void Run(std::size_t frames) {
    for (std::size_t i = 0; i < kFlows; ++i) {
      flows_[i] = {static_cast<std::uint32_t>(Next() % kClients), static_cast<std::uint32_t>(Next() % kServers),
                   static_cast<std::uint16_t>(1024 + Next() % 60000), kServerPorts[Next() % 4],
                   static_cast<std::uint32_t>(Next()), static_cast<std::uint32_t>(Next())};
    }
    t_.bytes.reserve(frames * 200);
    for (std::size_t i = 0; i < frames; ++i) {
      time_ += 20 + static_cast<double>(Next() % 200);
      std::uint64_t r = Next() % 100;
      if (r < 80) Tcp();
      else if (r < 92) Udp();
      else if (r < 96) Icmp();
      else if (r < 98) Arp();
      else Ipx();
    }
    t_.offsets.push_back(t_.bytes.size());
  }

 private:
  static constexpr std::size_t kFlows = 20000, kClients = 2000, kServers = 50;
  static constexpr std::uint16_t kServerPorts[4] = {80, 443, 8080, 5001};
  struct Flow {
    std::uint32_t client, server;
    std::uint16_t clientPort, serverPort;
    std::uint32_t clientSeq, serverSeq;
  };

  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

  std::size_t Begin() {
    t_.offsets.push_back(t_.bytes.size());
    t_.times.push_back(time_);
    return t_.bytes.size();
  }
  void Put8(std::uint8_t v) { t_.bytes.push_back(v); }
  void Put16(std::uint16_t v) { Put8(static_cast<std::uint8_t>(v >> 8)); Put8(static_cast<std::uint8_t>(v)); }
  void Put32(std::uint32_t v) { Put16(static_cast<std::uint16_t>(v >> 16)); Put16(static_cast<std::uint16_t>(v)); }
  void Set16(std::size_t at, std::uint16_t v) {
    t_.bytes[at] = static_cast<std::uint8_t>(v >> 8);
    t_.bytes[at + 1] = static_cast<std::uint8_t>(v);
  }
  void Mac(std::uint32_t host) { Put16(0x0200); Put32(host); }
  static std::uint32_t ClientIp(std::uint32_t c) { return 0x0A010000u + c; }
  static std::uint32_t ServerIp(std::uint32_t s) { return 0x0A020000u + s; }
  static std::uint32_t ClientMac(std::uint32_t c) { return 0x10000u + c; }
  static std::uint32_t ServerMac(std::uint32_t s) { return 0x20000u + s; }

  void End(std::size_t start) {
    while (t_.bytes.size() - start < 60) Put8(0);
  }

  // Ethernet and IP headers; returns the IP header's position.
  std::size_t Ip(std::uint32_t srcMac, std::uint32_t dstMac, std::uint32_t src, std::uint32_t dst, std::uint8_t proto) {
    Mac(dstMac);
    Mac(srcMac);
    Put16(0x0800);
    std::size_t ip = t_.bytes.size();
    Put8(0x45); Put8(0); Put16(0); Put16(static_cast<std::uint16_t>(++ipId_)); Put16(0);
    Put8(64); Put8(proto); Put16(0); Put32(src); Put32(dst);
    return ip;
  }
  void FinishIp(std::size_t ip, std::uint8_t proto) {
    auto total = static_cast<std::uint16_t>(t_.bytes.size() - ip);
    Set16(ip + 2, total);
    Set16(ip + 10, zw::InternetChecksum(zw::ByteView(&t_.bytes[ip], 20), true));
    std::size_t t = ip + 20;
    std::size_t at = proto == 6 ? 16 : (proto == 17 ? 6 : 2);
    std::uint32_t pseudo = 0;
    if (proto == 6 || proto == 17) {
      for (std::size_t k = 12; k < 20; k += 2) pseudo += static_cast<std::uint32_t>(t_.bytes[ip + k] << 8 | t_.bytes[ip + k + 1]);
      pseudo += proto + (total - 20u);
    }
    Set16(t + at, 0);
    std::uint16_t sum = zw::InternetChecksum(zw::ByteView(&t_.bytes[t], total - 20u), true, pseudo);
    if (proto == 17 && sum == 0) sum = 0xFFFF;
    Set16(t + at, sum);
  }
  void Payload(std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) Put8(static_cast<std::uint8_t>('A' + k % 26));
  }
  std::size_t DataSize() {
    std::uint64_t r = Next() % 20;
    if (r < 1) return 1460;
    if (r < 9) return 0;
    return 20 + Next() % 400;
  }

  void Tcp() {
    Flow& f = flows_[Next() % kFlows];
    bool fromClient = Next() % 2;
    std::size_t data = DataSize();
    std::size_t start = Begin();
    std::size_t ip = fromClient ? Ip(ClientMac(f.client), ServerMac(f.server), ClientIp(f.client), ServerIp(f.server), 6)
                                : Ip(ServerMac(f.server), ClientMac(f.client), ServerIp(f.server), ClientIp(f.client), 6);
    std::uint32_t& seq = fromClient ? f.clientSeq : f.serverSeq;
    std::uint32_t ack = fromClient ? f.serverSeq : f.clientSeq;
    Put16(fromClient ? f.clientPort : f.serverPort);
    Put16(fromClient ? f.serverPort : f.clientPort);
    Put32(seq); Put32(ack); Put8(0x50); Put8(data ? 0x18 : 0x10); Put16(65000); Put16(0); Put16(0);
    Payload(data);
    seq += static_cast<std::uint32_t>(data);
    FinishIp(ip, 6);
    End(start);
  }
  void Udp() {
    std::uint32_t c = static_cast<std::uint32_t>(Next() % kClients), s = static_cast<std::uint32_t>(Next() % kServers);
    bool fromClient = Next() % 2;
    std::size_t start = Begin();
    std::size_t ip = fromClient ? Ip(ClientMac(c), ServerMac(s), ClientIp(c), ServerIp(s), 17)
                                : Ip(ServerMac(s), ClientMac(c), ServerIp(s), ClientIp(c), 17);
    std::size_t data = 20 + Next() % 300;
    Put16(fromClient ? 40000 : 7000); Put16(fromClient ? 7000 : 40000);
    Put16(static_cast<std::uint16_t>(8 + data)); Put16(0);
    Payload(data);
    FinishIp(ip, 17);
    End(start);
  }
  void Icmp() {
    std::uint32_t c = static_cast<std::uint32_t>(Next() % kClients), s = static_cast<std::uint32_t>(Next() % kServers);
    bool request = Next() % 2;
    std::size_t start = Begin();
    std::size_t ip = request ? Ip(ClientMac(c), ServerMac(s), ClientIp(c), ServerIp(s), 1)
                             : Ip(ServerMac(s), ClientMac(c), ServerIp(s), ClientIp(c), 1);
    Put8(request ? 8 : 0); Put8(0); Put16(0); Put16(1); Put16(static_cast<std::uint16_t>(++icmpSeq_));
    Payload(56);
    FinishIp(ip, 1);
    End(start);
  }
  void Arp() {
    std::size_t start = Begin();
    Put16(0xFFFF); Put32(0xFFFFFFFF);
    Mac(ClientMac(static_cast<std::uint32_t>(Next() % kClients)));
    Put16(0x0806);
    Payload(28);
    End(start);
  }
  void Ipx() {
    std::uint32_t c = static_cast<std::uint32_t>(Next() % kClients), s = static_cast<std::uint32_t>(Next() % kServers);
    bool request = Next() % 2;
    std::size_t start = Begin();
    Mac(request ? ServerMac(s) : ClientMac(c));
    Mac(request ? ClientMac(c) : ServerMac(s));
    Put16(0);  // length, set below
    std::size_t ipx = t_.bytes.size();
    Put16(0xFFFF); Put16(0); Put8(0); Put8(17);
    Put32(1); Mac(request ? ServerMac(s) : ClientMac(c)); Put16(request ? 0x0451 : 0x4003);
    Put32(1); Mac(request ? ClientMac(c) : ServerMac(s)); Put16(request ? 0x4003 : 0x0451);
    Put16(request ? 0x2222 : 0x3333); Put8(static_cast<std::uint8_t>(ncpSeq_++)); Put8(0); Put8(1); Put8(0); Put8(72);
    Payload(20);
    Set16(ipx + 2, static_cast<std::uint16_t>(t_.bytes.size() - ipx));
    Set16(ipx - 2, static_cast<std::uint16_t>(t_.bytes.size() - ipx));
    End(start);
  }

  MixedTrace& t_;
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
  double time_ = 1e6;
  std::uint16_t ipId_ = 0;
  std::uint16_t icmpSeq_ = 0;
  std::uint8_t ncpSeq_ = 0;
  std::vector<Flow> flows_ = std::vector<Flow>(kFlows);
};

}  // namespace tw::bench
