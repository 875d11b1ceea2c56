#include "analyzer/decode/DecodedPacket.h"

#include <algorithm>
#include <array>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/DecoderNames.h"
#include "analyzer/decode/OperationLine.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"

namespace zx {

namespace {

constexpr std::string_view kRtfHeader =
    "{\\rtf1\\ansideff0\r\n{\\fonttbl{\\f0\\fmodern\\fcharset0\\fprq1 Courier New;}}{\\colortbl;"
    "\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green255\\blue0;\\red0\\green0\\blue255;"
    "\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red128\\green128\\blue0;}\\f0\\fs18";
constexpr std::string_view kRtfTrailer = "}";

// Stops the rest of this decode with a note (once).
void StopDecode(std::string& out, std::string_view why, std::string_view name) {
  dcState& s = DecodeState();
  if (s.stopped) return;
  s.stopped = true;
  out.append("***** decode stopped: ");
  out.append(why);
  out.append(" (");
  AppendEscapedText(out, name);
  out.append(") *****");
  AppendLineEnd(out);
}

// A run started outside any decoded packet (nothing around it) starts with fresh bounds.
void FreshBoundsWhenTopLevel() {
  dcState& s = DecodeState();
  if (!s.decoding && s.nesting == 0) {
    s.stopped = false;
    s.linesRun = 0;
  }
}

// The bytes-short number of a record held short (see the header comment).
std::int32_t BytesShort(const Packet& packet) {
  const PacketRecord& r = packet.Record();
  if (r.flags2 & (PacketRecord::kFlag2Sliced | PacketRecord::kFlag2PaddedOwn))
    return static_cast<std::int32_t>(r.length) - static_cast<std::int32_t>(r.sliceLength);
  if ((r.flags & PacketRecord::kFlagIeee8023) && r.length > 14 && CurrentEdition().medium == Medium::Ethernet) {
    std::uint16_t lengthField = 0;
    if (packet.Frame().TryBE16(12, lengthField))
      return static_cast<std::int32_t>(lengthField) + 14 + 4 - static_cast<std::int32_t>(packet.CapturedLength());
  }
  return 0;
}

}  // namespace

std::string_view GetRtfHeader() { return kRtfHeader; }
std::string_view GetRtfTrailer() { return kRtfTrailer; }

void RunDecoder(Decode& decode, Packet& packet, std::string& out) {
  if (decode.OpenFailed()) {
    out.append("***** no decode: ");
    out.append(decode.Name());
    out.append(" *****\r\n");
    return;
  }
  if (!packet.HasMoreData()) return;
  FreshBoundsWhenTopLevel();
  dcState& s = DecodeState();
  if (s.stopped) return;
  if (s.nesting >= kMaxDecodeNesting) {
    StopDecode(out, "nested too deeply", decode.Name());
    return;
  }
  // One line object per nesting level, kept for the run, so reading a line reuses its label's
  // storage instead of allocating.
  static std::array<dcData, kMaxDecodeNesting> lines;
  dcData& scratch = lines[static_cast<std::size_t>(s.nesting)];
  ++s.nesting;
  Decode* const outer = s.currentDecoder;
  s.currentDecoder = &decode;
  while (decode.good() && packet.HasMoreData()) {
    if (++s.linesRun > kMaxOperationLines) {
      StopDecode(out, "too many operations", decode.Name());
      break;
    }
    dcData* kept = NextKeptLine(decode);
    dcData& line = kept != nullptr ? *kept : ReadOperationLineInPlace(decode, scratch);
    line.packet = &packet;
    ExecuteOperation(line, packet, out);
    if (!s.nextDecoder.empty() || s.stopped) break;
  }
  s.currentDecoder = outer;
  --s.nesting;
}

void RunDecoderChain(std::string_view name, Packet& packet, std::string& out) {
  FreshBoundsWhenTopLevel();
  dcState& s = DecodeState();
  s.loopCount = 0;
  s.outputColumn = 0;
  // The name of the link running, one per nesting level (a sub-chain runs one level deeper),
  // kept for the run so that its storage is reused.
  static std::array<std::string, kMaxDecodeNesting + 1> names;
  std::string& current = names[static_cast<std::size_t>(std::clamp(s.nesting, 0, kMaxDecodeNesting))];
  current.assign(name);
  int decoders = 0;
  while (!current.empty() && !s.stopped) {
    if (++decoders > kMaxChainDecoders) {
      StopDecode(out, "too many decoders in a chain", current);
      break;
    }
    s.nextDecoder.clear();
    {
      Decode decode(current);
      RunDecoder(decode, packet, out);
    }
    if (!packet.HasMoreData()) break;
    current.assign(s.nextDecoder);
    s.nextDecoder.clear();
  }
}

DecodedPacket::DecodedPacket(Packet& packet, std::string_view entryDecoder, bool rtf, bool header) {
  Redo(packet, entryDecoder, rtf, header);
}

void DecodedPacket::Redo(Packet& packet, std::string_view entryDecoder, bool rtf, bool header) {
  text_.clear();
  dcState& s = DecodeState();
  const bool wasDecoding = s.decoding;
  s.decoding = true;
  s.stopped = false;
  s.linesRun = 0;
  s.summaryText.clear();
  s.lastShownBit = static_cast<std::int32_t>(BitPosition(packet));
  s.rtf = rtf;
  s.queryUnknownTypes =
      !s.quiet && (s.queryUnknownTypes || GetDecodeFlagSetting(DecodeFlagSetting::kQueryUnknownTypes));
  const bool wrap = rtf && header;
  if (wrap) text_.append(kRtfHeader);
  RunDecoderChain(entryDecoder, packet, text_);
  RunDecoderChain(DecoderNamesFor(CurrentEdition()).dump, packet, text_);
  const PacketRecord& r = packet.Record();
  if (r.sliceLength != 0 && r.sliceLength < r.length) {
    const std::int32_t bytesShort = BytesShort(packet);
    AppendLineEnd(text_);
    text_.append((r.flags2 & PacketRecord::kFlag2Sliced) ? "Packet slicing prevents further decode."
                                                         : "Packet is too short for further decode.");
    AppendLineEnd(text_);
    if (bytesShort > 0) {
      text_.append("Bytes short: ");
      AppendDec(text_, bytesShort);
      AppendLineEnd(text_);
    }
  }
  if (wrap) text_.append(kRtfTrailer);
  summary_ = s.summaryText;
  s.queryUnknownTypes = false;
  s.stopped = false;
  s.decoding = wasDecoding;
}

bool DecodePacketTextForPlugin(Packet& packet, std::string& text) {
  text.clear();
  dcState& s = DecodeState();
  if (s.decoding) return false;
  const bool wasQuiet = s.quiet;
  s.quiet = true;
  s.queryUnknownTypes = false;
  packet.Rewind();
  DecodedPacket decoded(packet, DecoderNamesFor(CurrentEdition()).main, false, false);
  s.quiet = wasQuiet;
  text = decoded.Text();
  return true;
}

}  // namespace zx
