#include "analyzer/decode/OpsRecord.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "analyzer/capture/CaptureClock.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/OperationSets.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/OpsCommon.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/TextUtil.h"
#include "analyzer/base/TimeBase.h"

namespace zx {

namespace {

using ops::kLittleEndian;
using ops::kNoPrefix;
// The register FTPL hands its line length to DUMP in, and the one that caps every line.
constexpr int kLineLengthRegister = 31;
constexpr int kLineCapRegister = 16;

using ops::Flags;

void Store(const dcData& line, std::int32_t value) { DecodeState().g[line.gIndex & 31u] = value; }

using ops::Lead;

std::int64_t BytesLeft(const Packet& packet) {
  const std::size_t pos = packet.ReadPosition();
  const std::size_t end = packet.CapturedLength();
  return pos < end ? static_cast<std::int64_t>(end - pos) : 0;
}

// The byte at the read position without taking it; -1 when there is none (the stream's state
// is left as it was).
int Peek(Packet& packet) {
  if (!packet.HasMoreData()) return -1;
  const std::size_t pos = packet.ReadPosition();
  const int byte = packet.ReadByte();
  packet.SeekRead(pos);
  return byte;
}

bool IsWhite(int byte) { return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20; }

void AppendTwoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// "0x%2.2x" or "%2.2x" of a record byte.
void ShowRecordByte(const dcData& line, std::string& out, std::uint8_t value) {
  if ((Flags(line) & kNoPrefix) == 0) out.append("0x");
  AppendHex(out, value, 2);
}

}  // namespace

std::string DecodeDateText(std::int64_t seconds) {
  static constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) {
    return {};
  }
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %4d", kDays[tm.tm_wday],
                              kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  if (n <= 0) return {};
  return std::string(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
}

void dcOpTIME::execute(dcData& line, Packet& packet, std::string& out) const {
  std::uint32_t v = ReadDecodeLong(packet);
  if (Flags(line) & kLittleEndian) v = __builtin_bswap32(v);
  Lead(line, out);
  out.append("0x");
  AppendHex(out, v, 8);
  out.push_back(' ');
  switch (Flags(line) & 0xFFFFu) {
    case 1: {
      const std::int64_t t = Time2000ToTimeT(v);
      if (t > 0) out.append(DecodeDateText(t));
      break;
    }
    case 2:
      if (v & 0x80000000u) {
        AppendDec(out, v);
        out.append("  Non-standard");
      } else {
        const std::uint32_t rest = v % 3600000u;
        AppendTwoDigits(out, static_cast<int>(v / 3600000u % 24u));
        out.push_back(':');
        AppendTwoDigits(out, static_cast<int>(rest / 60000u));
        out.push_back(':');
        AppendTwoDigits(out, static_cast<int>(rest % 60000u / 1000u));
        out.push_back('.');
        const auto ms = static_cast<int>(rest % 1000u);
        out.push_back(static_cast<char>('0' + ms / 100));
        AppendTwoDigits(out, ms % 100);
      }
      break;
    case 3:
      if (static_cast<std::int32_t>(v) > 86400) out.append(DecodeDateText(static_cast<std::int32_t>(v)));
      break;
    default:
      break;
  }
}

void dcOpDUMP::execute(dcData& line, Packet& packet, std::string& out) const {
  const std::int64_t remaining = BytesLeft(packet);
  std::int64_t count = remaining;
  if (line.gIndex != 0) {
    count = std::min<std::int64_t>(DecodeState().g[line.gIndex & 31u], remaining);
  } else if (line.val == 1) {
    // Leave out the frame check sequence: the last 4 bytes on the wire, as far as they are held.
    const PacketRecord& record = packet.Record();
    const std::uint16_t length = record.length;
    const std::uint16_t slice = record.sliceLength;
    const bool cut = (record.flags2 & (PacketRecord::kFlag2Sliced | PacketRecord::kFlag2PaddedOwn)) != 0;
    if (cut && slice < length) {
      const int missing = length - slice;
      if (missing < 4) count = std::max<std::int64_t>(0, count - (4 - missing));
    } else {
      count = std::max<std::int64_t>(0, count - 4);
    }
  }
  if (count <= 0) {
    if (line.val == 0) {
      Lead(line, out);
      out.append("No more data.");
    }
    return;
  }
  Lead(line, out);
  const bool ebcdic = GetDecodeFlagSetting(DecodeFlagSetting::kEbcdic);
  const bool rtf = DecodeState().rtf;
  int target = 20;
  const int code = line.dataCol & 15;
  if (code >= 4 && 4 * (code - 3) > target) target = 4 * (code - 3);
  std::int64_t shown = 0;
  while (shown < count && packet.HasMoreData()) {
    const std::size_t lineStart = packet.ReadPosition();
    EmitLineBreak(line, out);
    out.append("  ");
    int column = 2;
    const auto want = static_cast<int>(std::min<std::int64_t>(16, count - shown));
    // The line's characters and then its bytes in hexadecimal, each gathered here and
    // appended at once (at most 16 bytes: two characters each when escaped, three digits).
    char text[48];
    int length = 0;
    int taken = 0;
    while (taken < want) {
      int byte = packet.ReadByte();
      ++taken;
      if (byte >= 0 && ebcdic) byte = static_cast<unsigned char>(EbcdicToAscii(static_cast<std::uint8_t>(byte)));
      if (byte < 0x20 || byte > 0x7E) {
        text[length++] = '.';
      } else {
        if (rtf && (byte == '\\' || byte == '{' || byte == '}')) text[length++] = '\\';
        text[length++] = static_cast<char>(byte);
      }
      ++column;
      if (!packet.HasMoreData()) break;
    }
    out.append(text, static_cast<std::size_t>(length));
    if (column < target) out.append(static_cast<std::size_t>(target - column), ' ');
    packet.SeekRead(lineStart);
    packet.ClearError();
    static constexpr char kDigits[] = "0123456789abcdef";
    length = 0;
    for (int i = 0; i < taken; ++i) {
      const auto byte = static_cast<std::uint32_t>(packet.ReadByte()) & 0xFFu;
      text[length++] = kDigits[byte >> 4];
      text[length++] = kDigits[byte & 0xF];
      text[length++] = ' ';
    }
    out.append(text, static_cast<std::size_t>(length));
    shown += taken;
  }
}

void dcOpFTPL::execute(dcData& line, Packet& packet, std::string& out) const {
  const std::int32_t mode = line.val;
  const std::size_t start = packet.ReadPosition();
  std::size_t skipped = 0;
  if (mode != 2 && mode != 4 && IsWhite(Peek(packet))) {
    packet.ReadByte();
    skipped = 1;
  }
  bool endedBeforeIac = false;
  while (packet.HasMoreData()) {
    const int byte = packet.ReadByte();
    if (byte == 0x0D) break;
    if (mode == 0 && byte == 0x20) break;
    if (mode == 2 && byte == 0xFF) {
      if (Peek(packet) == 0xFF) {  // a doubled 0xFF is one data byte
        packet.ReadByte();
        continue;
      }
      packet.SeekRead(packet.ReadPosition() - 1);  // the line ends before a Telnet command
      endedBeforeIac = true;
      break;
    }
  }
  if (!endedBeforeIac) {
    for (int next = Peek(packet); next == 0 || IsWhite(next); next = Peek(packet)) packet.ReadByte();
  }
  std::int64_t length = static_cast<std::int64_t>(packet.ReadPosition()) - static_cast<std::int64_t>(start + skipped);
  if (length < 0) length = 0;
  const std::int32_t cap = DecodeState().g[kLineCapRegister];
  if (cap > 0 && cap < length) length = cap;
  packet.ClearBits();
  packet.SeekRead(start + skipped);
  Store(line, static_cast<std::int32_t>(length));
  if (length != 0) {
    DecodeState().g[kLineLengthRegister] = static_cast<std::int32_t>(length);
    // One line kept for every FTPL, so that copying the label reuses its storage (DUMP, which
    // it runs, runs nothing further).
    static dcData dump;
    dump = line;
    dump.mnemonic = {'D', 'U', 'M', 'P'};
    dump.gIndex = kLineLengthRegister;
    dump.val = 1;
    ExecuteOperation(dump, packet, out);
    return;
  }
  if (mode == 2) return;
  Lead(line, out);
  out.append(" <no data available>");
}

void dcOpPRV1::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  const Timestamp stamp = packet.Record().timestamp;
  out.append(FormatTimestampTime(stamp, 1));
  out.push_back(' ');
  out.append(FormatTimestampDate(stamp));
}

void dcOpPRV2::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  const std::uint8_t flags = packet.Record().flags;
  Store(line, flags);
  ShowRecordByte(line, out, flags);
}

void dcOpPRV3::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  const std::uint8_t flags2 = packet.Record().flags2;
  Store(line, flags2);
  ShowRecordByte(line, out, flags2);
}

void dcOpPRV4::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  const std::uint16_t length = packet.Record().length;
  Store(line, length);
  AppendDec(out, length);
}

void dcOpPRV5::execute(dcData& line, Packet& packet, std::string& out) const {
  const std::uint16_t slice = packet.Record().sliceLength;
  Store(line, slice);
  if (slice == 0) return;
  Lead(line, out);
  AppendDec(out, slice);
}

void dcOpPRV6::execute(dcData& line, Packet& packet, std::string& out) const {
  // The Token Ring frame has no type/length word: there the operation does nothing.
  if (CurrentEdition().medium == Medium::TokenRing) return;
  Lead(line, out);
  std::uint16_t word = 0xFFFF;  // a word that lacks a byte
  packet.Frame().TryBE16(12, word);
  packet.ClearBits();
  packet.SeekRead(packet.ReadPosition() + 2);
  Store(line, word);
  AppendDec(out, word);
}

void dcOpPRV7::execute(dcData& line, Packet& packet, std::string&) const {
  if (packet.Record().flags2 & 0x10) SetNextDecoder(line);
}

void dcOpPRV8::execute(dcData& line, Packet& packet, std::string& out) const {
  const auto code = static_cast<std::int16_t>(packet.FilterResult());
  if (code == 0 || code == -1) return;
  Lead(line, out);
  if (code == 0x2000) {
    out.append("Stop Trigger");
  } else if (code == 0x4000) {
    out.append("Start Trigger");
  } else if (const FiltDoc* doc = CurrentFiltDoc(); doc && code >= 1 && static_cast<std::size_t>(code) <= doc->Count()) {
    AppendEscapedText(out, doc->At(static_cast<std::size_t>(code) - 1).name);
  }
}

void RegisterRecordOperations(OperationRegistrar& registrar) {
  registrar.Add("TIME", std::make_unique<dcOpTIME>());
  registrar.Add("DUMP", std::make_unique<dcOpDUMP>());
  registrar.Add("FTPL", std::make_unique<dcOpFTPL>());
  registrar.Add("PRV1", std::make_unique<dcOpPRV1>());
  registrar.Add("PRV2", std::make_unique<dcOpPRV2>());
  registrar.Add("PRV3", std::make_unique<dcOpPRV3>());
  registrar.Add("PRV4", std::make_unique<dcOpPRV4>());
  registrar.Add("PRV5", std::make_unique<dcOpPRV5>());
  registrar.Add("PRV6", std::make_unique<dcOpPRV6>());
  registrar.Add("PRV7", std::make_unique<dcOpPRV7>());
  registrar.Add("PRV8", std::make_unique<dcOpPRV8>());
}

}  // namespace zx
