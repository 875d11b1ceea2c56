// Capture filter evaluation per packet, side by side with libpcap's BPF interpreter on the same
// frames in the same run. The frames are the protocol tree's Ethernet fixture (a realistic mix
// of IP, IPv6, 802.2, IPX, AppleTalk, DECnet and odd frames) laid out as packet records the way
// the capture buffer holds them. Each capture filter is compiled from Filter objects through the
// filter document; libpcap compiles the equivalent expression (pcap_open_dead + pcap_compile)
// and runs it with pcap_offline_filter. Before measuring, both must agree on every frame.
//
// Each capture filter is measured three ways: interpreted in place (EvalFilterCode), prepared
// (FilterPack::Prepare once, then FilterPack::Evaluate), and by libpcap.
//
// Counters: "per_packet" is the time per packet; "allocs_per_packet" counts heap allocations
// made while evaluating (the global operator new of this program counts them) and must be 0.

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/filters/FilterPlan.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/TraceFile.h"
#include "platform/testing/CountingNew.h"


namespace {

using zx::Filter;
using zx::FiltDoc;

// The fixture's frames as packet records, repeated so that the working set resembles a busy
// receive ring rather than one cache line.
struct FrameSet {
  std::vector<std::uint8_t> arena;
  std::vector<std::size_t> offsets;
  std::vector<const zx::PacketRecord*> records;
  std::vector<pcap_pkthdr> headers;
  std::string error;
};

const FrameSet& Frames() {
  static const FrameSet set = [] {
    FrameSet s;
    if (!zx::InitTaxons()) {
      s.error = "the protocol tree did not load";
      return s;
    }
    std::string error;
    auto trace = zw::ReadTrace(std::string(ZW_PROTOTREE_DATA_DIR) + "/ethernet.pcap", error);
    if (!trace) {
      s.error = error;
      return s;
    }
    constexpr int kRepeat = 8;
    for (int r = 0; r < kRepeat; ++r) {
      for (const zw::TraceFrame& frame : trace->frames) {
        const std::vector<std::uint8_t>& bytes = frame.bytes;
        zx::PacketRecord header{};
        header.protocol = zx::GetPacketTaxonId(bytes.data(), bytes.size());
        header.length = static_cast<std::uint16_t>(bytes.size());
        header.flags = bytes.size() >= 14 && (bytes[12] << 8 | bytes[13]) <= 1500 ? zx::PacketRecord::kFlagIeee8023 : 0;
        s.offsets.push_back(s.arena.size());
        const std::size_t at = s.arena.size();
        s.arena.resize(at + zx::RecordFootprint(bytes.size()));
        std::memcpy(s.arena.data() + at, &header, sizeof header);
        std::memcpy(s.arena.data() + at + sizeof header, bytes.data(), bytes.size());
        pcap_pkthdr ph{};
        ph.caplen = ph.len = static_cast<bpf_u_int32>(bytes.size());
        s.headers.push_back(ph);
      }
    }
    for (std::size_t off : s.offsets) s.records.push_back(reinterpret_cast<const zx::PacketRecord*>(s.arena.data() + off));
    return s;
  }();
  return set;
}

std::unique_ptr<zx::MediaSpec> Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t raw[] = {a, b, c, d};
  return std::make_unique<zx::IPAddr>(raw, 0x0F);
}

Filter& AddFilter(FiltDoc& doc, const char* name) {
  auto f = std::make_unique<Filter>(name, &doc);
  f->enabled = true;
  Filter& ref = *f;
  doc.AddFilter(std::move(f));
  return ref;
}

void IpPair(Filter& f) {
  f.useAddress = f.dir1To2 = f.dir2To1 = true;
  f.address1 = Ip(10, 231, 7, 1);
  f.address2 = Ip(10, 231, 7, 2);
}

void EtherType(Filter& f, std::uint8_t hi, std::uint8_t lo) {
  f.useProtocol = true;
  const std::uint8_t raw[] = {hi, lo};
  f.protocol = std::make_unique<zx::EtherProto>(raw, 0x03);
}

// One capture filter: the filter document that makes it and the equivalent libpcap expression.
// Type tests are written as ether[12:2] because libpcap's "ether proto" also takes some 802.2
// encapsulations (AppleTalk over SNAP, for example), which a type filter here does not.
struct Case {
  const char* pcapExpression;
  void (*build)(FiltDoc&);
};

const Case kIpPair{"(ip src host 10.231.7.1 and ip dst host 10.231.7.2) or (ip src host 10.231.7.2 and ip dst host 10.231.7.1)",
                   [](FiltDoc& doc) { IpPair(AddFilter(doc, "pair")); }};

const Case kEtherType{"ether proto 0x86dd", [](FiltDoc& doc) { EtherType(AddFilter(doc, "ipv6"), 0x86, 0xDD); }};

const Case kHostAndPort{"ip host 10.231.7.1 and ether[23] = 6 and ether[36:2] = 25", [](FiltDoc& doc) {
                          Filter& f = AddFilter(doc, "smtp to or from host");
                          f.useAddress = f.dir1To2 = f.dir2To1 = true;
                          f.address1 = Ip(10, 231, 7, 1);
                          f.useOffset = true;
                          f.offsetTerms = {{"tcp", 23, 6, 0xFF, true}, {"port hi", 36, 0x00, 0xFF, true},
                                           {"port lo", 37, 0x19, 0xFF, true}};
                        }};

const Case kSet{"ether[12:2] = 0x0806 or ether[12:2] = 0x86dd or ether[12:2] = 0x809b or ether[12:2] = 0x6003 or "
                "(ether[14] = 0xe0 or ether[15] = 0xe0) or "
                "(ip src host 10.231.7.1 and ip dst host 10.231.7.2) or (ip src host 10.231.7.2 and ip dst host 10.231.7.1)",
                [](FiltDoc& doc) {
                  EtherType(AddFilter(doc, "arp"), 0x08, 0x06);
                  EtherType(AddFilter(doc, "ipv6"), 0x86, 0xDD);
                  EtherType(AddFilter(doc, "appletalk"), 0x80, 0x9B);
                  EtherType(AddFilter(doc, "decnet"), 0x60, 0x03);
                  Filter& ipx = AddFilter(doc, "ipx lsap");
                  ipx.useProtocol = true;
                  const std::uint8_t sap[] = {0xE0};
                  ipx.protocol = std::make_unique<zx::LsapProto>(sap, 0x01);
                  IpPair(AddFilter(doc, "pair"));
                }};

enum class Engine { Ours, Prepared, Pcap };

void BM_CaptureFilter(benchmark::State& state, const Case& c, Engine engine) {
  const FrameSet& frames = Frames();
  if (!frames.error.empty()) {
    state.SkipWithError(frames.error.c_str());
    return;
  }
  FiltDoc doc;
  c.build(doc);
  doc.SetFilterMode(zx::kFilterModeMatching);
  const std::unique_ptr<zx::FilterPack> pack = doc.MakeCaptureFilterPack();
  const std::span<const std::uint8_t> code = pack->Code();
  pack->Prepare();
  if (!pack->IsPrepared()) {
    state.SkipWithError("the capture program was not prepared");
    return;
  }

  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  bpf_program bpf{};
  if (!dead || pcap_compile(dead, &bpf, c.pcapExpression, 1, PCAP_NETMASK_UNKNOWN) != 0) {
    state.SkipWithError(dead ? pcap_geterr(dead) : "pcap_open_dead failed");
    if (dead) pcap_close(dead);
    return;
  }

  // Both engines must take the same frames.
  std::size_t matched = 0;
  for (std::size_t i = 0; i < frames.records.size(); ++i) {
    const zx::FilterResultCode interpreted = zx::EvalFilterCode(*frames.records[i], code);
    const bool ours = interpreted != 0;
    const bool theirs = pcap_offline_filter(&bpf, &frames.headers[i], frames.records[i]->Bytes()) != 0;
    if (ours != theirs || pack->Evaluate(*frames.records[i]) != interpreted) {
      state.SkipWithError(("the engines disagree on frame " + std::to_string(i)).c_str());
      pcap_freecode(&bpf);
      pcap_close(dead);
      return;
    }
    matched += ours;
  }

  const std::size_t n = frames.records.size();
  const std::size_t before = zw::testing::allocationsAll.load();
  std::size_t hits = 0;
  for (auto _ : state) {
    if (engine == Engine::Ours) {
      for (std::size_t i = 0; i < n; ++i) hits += zx::EvalFilterCode(*frames.records[i], code) != 0;
    } else if (engine == Engine::Prepared) {
      const zx::FilterPack& prepared = *pack;
      for (std::size_t i = 0; i < n; ++i) hits += prepared.Evaluate(*frames.records[i]) != 0;
    } else {
      for (std::size_t i = 0; i < n; ++i) hits += pcap_offline_filter(&bpf, &frames.headers[i], frames.records[i]->Bytes()) != 0;
    }
    benchmark::DoNotOptimize(hits);
  }
  const std::size_t allocated = zw::testing::allocationsAll.load() - before;
  const double packets = static_cast<double>(n) * static_cast<double>(state.iterations());
  state.counters["per_packet"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
  state.counters["allocs_per_packet"] = static_cast<double>(allocated) / packets;
  state.counters["matched"] = static_cast<double>(matched);
  state.counters["program_bytes"] =
      static_cast<double>(engine == Engine::Ours       ? code.size()
                          : engine == Engine::Prepared ? pack->Plan()->Steps().size() * sizeof(zx::FilterPlan::Step)
                                                       : bpf.bf_len * sizeof(bpf_insn));
  pcap_freecode(&bpf);
  pcap_close(dead);
}

BENCHMARK_CAPTURE(BM_CaptureFilter, ip_pair_zx, kIpPair, Engine::Ours);
BENCHMARK_CAPTURE(BM_CaptureFilter, ip_pair_prepared, kIpPair, Engine::Prepared);
BENCHMARK_CAPTURE(BM_CaptureFilter, ip_pair_pcap, kIpPair, Engine::Pcap);
BENCHMARK_CAPTURE(BM_CaptureFilter, ether_type_zx, kEtherType, Engine::Ours);
BENCHMARK_CAPTURE(BM_CaptureFilter, ether_type_prepared, kEtherType, Engine::Prepared);
BENCHMARK_CAPTURE(BM_CaptureFilter, ether_type_pcap, kEtherType, Engine::Pcap);
BENCHMARK_CAPTURE(BM_CaptureFilter, host_and_port_zx, kHostAndPort, Engine::Ours);
BENCHMARK_CAPTURE(BM_CaptureFilter, host_and_port_prepared, kHostAndPort, Engine::Prepared);
BENCHMARK_CAPTURE(BM_CaptureFilter, host_and_port_pcap, kHostAndPort, Engine::Pcap);
BENCHMARK_CAPTURE(BM_CaptureFilter, filter_set_zx, kSet, Engine::Ours);
BENCHMARK_CAPTURE(BM_CaptureFilter, filter_set_prepared, kSet, Engine::Prepared);
BENCHMARK_CAPTURE(BM_CaptureFilter, filter_set_pcap, kSet, Engine::Pcap);

}  // namespace
