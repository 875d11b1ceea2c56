// Reading pcap and pcapng trace files (see TraceFile.h).

#include "platform/TraceFile.h"

#include <fstream>
#include <iterator>

#include "platform/ByteView.h"

namespace zw {

namespace {

struct Reader {
  zw::ByteView view;
  bool big = false;
  std::optional<std::uint32_t> U32(std::size_t at) const { return big ? view.BE32(at) : view.LE32(at); }
  std::optional<std::uint16_t> U16(std::size_t at) const { return big ? view.BE16(at) : view.LE16(at); }
};

std::optional<Trace> ParsePcap(zw::ByteView view, std::string& error) {
  Reader r{view};
  std::uint32_t magic = *view.LE32(0);
  bool nanos = false;
  if (magic == 0xA1B2C3D4 || magic == 0xA1B23C4D) {
    nanos = magic == 0xA1B23C4D;
  } else {
    r.big = true;
    nanos = magic == 0x4D3CB2A1;
  }
  auto link = r.U32(20);
  if (!link) {
    error = "the pcap file header is cut short";
    return std::nullopt;
  }
  Trace trace;
  trace.linkType = *link & 0x0FFFFFFF;
  std::size_t at = 24;
  while (at < view.size()) {
    auto sec = r.U32(at), frac = r.U32(at + 4), incl = r.U32(at + 8), orig = r.U32(at + 12);
    if (!orig) {
      trace.problem = "the file ends inside a record header";
      break;
    }
    if (*incl > kMaxTraceFrame) {
      error = "a record claims " + std::to_string(*incl) + " bytes, more than a frame can hold";
      return std::nullopt;
    }
    if (!view.Has(at + 16, *incl)) {
      trace.problem = "the file ends inside a frame";
      break;
    }
    TraceFrame frame;
    frame.timeNs = std::uint64_t{*sec} * 1000000000ull + (nanos ? *frac : std::uint64_t{*frac} * 1000);
    frame.originalLength = *orig;
    auto bytes = view.Sub(at + 16, *incl).span();
    frame.bytes.assign(bytes.begin(), bytes.end());
    trace.frames.push_back(std::move(frame));
    at += 16 + *incl;
  }
  return trace;
}

std::optional<Trace> ParsePcapng(zw::ByteView view, std::string& error) {
  Reader r{view};
  Trace trace;
  struct Interface {
    std::uint32_t linkType;
    std::uint64_t unitsPerSecond;
  };
  std::vector<Interface> interfaces;
  std::size_t at = 0;
  bool linkSet = false;
  while (at < view.size()) {
    auto type = view.LE32(at);
    if (!type || !view.Has(at, 12)) {
      trace.problem = "the file ends inside a block header";
      break;
    }
    if (*type == 0x0A0D0D0A) {  // section header: its byte-order magic decides the rest
      auto bom = view.LE32(at + 8);
      if (*bom == 0x1A2B3C4D) r.big = false;
      else if (*bom == 0x4D3C2B1A) r.big = true;
      else {
        error = "a section header with an unknown byte-order mark";
        return std::nullopt;
      }
      interfaces.clear();
    }
    auto length = r.U32(at + 4);
    if (*length < 12 || *length % 4 != 0) {
      error = "a block with an impossible length";
      return std::nullopt;
    }
    if (!view.Has(at, *length)) {
      trace.problem = "the file ends inside a block";
      break;
    }
    zw::ByteView body = view.Sub(at + 8, *length - 12);
    Reader b{body, r.big};
    const std::uint32_t blockType = *r.U32(at);
    if (blockType == 1) {  // interface description
      auto link = b.U16(0);
      if (!link) {
        error = "an interface description is cut short";
        return std::nullopt;
      }
      Interface iface{*link, 1000000};
      std::size_t opt = 8;
      while (body.Has(opt, 4)) {
        std::uint16_t code = *b.U16(opt), len = *b.U16(opt + 2);
        if (code == 0) break;
        if (code == 9 && len >= 1 && body.Has(opt + 4, 1)) {
          std::uint8_t res = *body.U8(opt + 4);
          std::uint64_t units = 1;
          if (res & 0x80) {
            for (int i = 0; i < (res & 0x7F) && i < 63; ++i) units *= 2;
          } else {
            for (int i = 0; i < res && i < 19; ++i) units *= 10;
          }
          iface.unitsPerSecond = units;
        }
        opt += 4 + ((len + 3u) & ~3u);
      }
      interfaces.push_back(iface);
      if (!linkSet) {
        trace.linkType = iface.linkType;
        linkSet = true;
      } else if (iface.linkType != trace.linkType) {
        error = "the trace mixes link types";
        return std::nullopt;
      }
    } else if (blockType == 6 || blockType == 3) {  // enhanced or simple packet
      TraceFrame frame;
      std::size_t dataAt;
      std::uint32_t captured;
      std::uint64_t units = 1000000;
      if (blockType == 6) {
        auto id = b.U32(0), hi = b.U32(4), lo = b.U32(8), cap = b.U32(12), orig = b.U32(16);
        if (!orig || *id >= interfaces.size()) {
          error = "a packet block is cut short or names no interface";
          return std::nullopt;
        }
        units = interfaces[*id].unitsPerSecond;
        std::uint64_t stamp = (std::uint64_t{*hi} << 32) | *lo;
        frame.timeNs = units >= 1000000000 ? stamp / (units / 1000000000)
                                           : (stamp / units) * 1000000000ull + (stamp % units) * (1000000000ull / units);
        frame.originalLength = *orig;
        captured = *cap;
        dataAt = 20;
      } else {
        auto orig = b.U32(0);
        if (!orig || interfaces.empty()) {
          error = "a simple packet block is cut short or names no interface";
          return std::nullopt;
        }
        frame.originalLength = *orig;
        captured = std::min<std::uint32_t>(*orig, static_cast<std::uint32_t>(body.size() > 4 ? body.size() - 4 : 0));
        dataAt = 4;
      }
      if (captured > kMaxTraceFrame || !body.Has(dataAt, captured)) {
        error = "a packet block holds more bytes than it has room for";
        return std::nullopt;
      }
      auto bytes = body.Sub(dataAt, captured).span();
      frame.bytes.assign(bytes.begin(), bytes.end());
      trace.frames.push_back(std::move(frame));
    }
    at += *length;
  }
  if (!linkSet) {
    error = "the trace describes no interface";
    return std::nullopt;
  }
  return trace;
}

}  // namespace

std::optional<Trace> ParseTrace(std::span<const std::uint8_t> bytes, std::string& error) {
  zw::ByteView view(bytes);
  auto magic = view.LE32(0);
  if (!magic) {
    error = "the file is too short to be a trace";
    return std::nullopt;
  }
  switch (*magic) {
    case 0xA1B2C3D4: case 0xD4C3B2A1: case 0xA1B23C4D: case 0x4D3CB2A1:
      return ParsePcap(view, error);
    case 0x0A0D0D0A:
      return ParsePcapng(view, error);
    default:
      error = "not a pcap or pcapng file";
      return std::nullopt;
  }
}

std::optional<Trace> ReadTrace(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open " + file.string();
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto trace = ParseTrace(bytes, error);
  if (!trace) error = file.string() + ": " + error;
  return trace;
}

std::vector<std::uint8_t> WritePcap(const Trace& trace) {
  std::vector<std::uint8_t> out;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put32(0xA1B2C3D4);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(kMaxTraceFrame);
  put32(trace.linkType);
  for (const auto& f : trace.frames) {
    put32(static_cast<std::uint32_t>(f.timeNs / 1000000000ull));
    put32(static_cast<std::uint32_t>(f.timeNs % 1000000000ull / 1000));
    put32(static_cast<std::uint32_t>(f.bytes.size()));
    put32(f.originalLength ? f.originalLength : static_cast<std::uint32_t>(f.bytes.size()));
    out.insert(out.end(), f.bytes.begin(), f.bytes.end());
  }
  return out;
}

}  // namespace zw
