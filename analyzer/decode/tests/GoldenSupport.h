#pragma once
// Support for the golden tests of the shipped decode scripts.
//
// - StoredFrames: the frames of a pcap file stored as the receive path stores them: the record
//   length counts the four frame check sequence bytes the adapter does not deliver (held as
//   zeros), the 802.3 flag is set when the word at 12 is a length (Ethernet), the protocol is the
//   tree's id, and the time stamp is the capture's wall clock taken as UTC (so a text never
//   depends on the machine's zone). A frame the capture cut short is held sliced.
// - GoldenFixture: a decode engine over the scripts of data/decodes and the name file
//   data/config/ZX.NAM as shipped, in a temporary program folder with its own cache folder,
//   in-memory settings, the zone set to UTC, and the shipped names as the global name table.
//   DecodeText decodes a packet from the edition's main decoder (plain text by default).
// - Golden files: one file of texts per fixture ("===== frame N =====" before each text),
//   compared frame by frame; with ZW_UPDATE_GOLDENS=1 in the environment the file is written
//   instead (review what changed before keeping it).
// - The tshark cross-check: a *.cases table maps a field of our decode text (section, label) to
//   a tshark field and a normaliser; RunTsharkFields asks tshark for those fields once per file,
//   TsharkKnownFields lists what the installed tshark knows, ParseDecodeFields takes our text
//   apart ("----- NAME -----" section lines, "Label: value" field lines).
// Everything here only reads the shipped data; nothing is written outside the test's folders
// except a golden file being updated.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderNames.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TimeBase.h"
#include "platform/ByteView.h"
#include "platform/TraceFile.h"
#include "platform/testing/TsharkFields.h"

namespace zx::golden {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// --- Where things are ---------------------------------------------------------------------------

inline fs::path ShippedDecodes() { return fs::path(ZW_DECODES_SOURCE_DIR); }
inline fs::path ShippedNameFile() { return ShippedDecodes().parent_path() / "config" / "ZX.NAM"; }
inline fs::path GoldenData(const std::string& name) { return fs::path(ZW_TEST_DATA_DIR) / "golden" / name; }
inline fs::path EthernetFixture() {
  return fs::path(ZW_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "base" / "tests" / "data" /
         "prototree" / "ethernet.pcap";
}

// Whether a program is on the PATH.
inline bool HaveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// --- Frames as the receive path stores them -------------------------------------------------------

// The record header the receive path writes for a frame of `held` bytes (check sequence not
// included) that was `wireLength` bytes long on the wire, captured at `timeNs` since 1970.
inline PacketRecord ReceivedHeader(zw::ByteView frame, std::uint32_t wireLength, std::uint64_t timeNs,
                                   std::uint32_t linkType) {
  PacketRecord header{};
  const std::uint32_t length = std::min<std::uint32_t>(wireLength + 4, 0xFFFF);
  header.length = static_cast<std::uint16_t>(length);
  if (frame.size() + 4 < length) {
    header.sliceLength = static_cast<std::uint16_t>(frame.size());
    header.flags2 = PacketRecord::kFlag2Sliced;
  }
  std::uint16_t word = 0;
  if (linkType == zw::kLinkTypeEthernet && frame.TryBE16(12, word) && word <= 1500) {
    header.flags = PacketRecord::kFlagIeee8023;
  }
  header.timestamp = (timeNs / 1000) + static_cast<std::uint64_t>(kSeconds1904To1970) * 1'000'000u;
  if (linkType == zw::kLinkTypeEthernet) {
    const TaxonId id = GetPacketTaxonId(frame);
    header.protocol = id < 10 ? TaxonId{0} : id;
  }
  return header;
}

// The frames of one trace in a capture buffer, held as received.
class StoredFrames {
 public:
  // Empty (with `error` set) when the file cannot be read.
  static std::unique_ptr<StoredFrames> Load(const fs::path& file, std::string& error) {
    auto trace = zw::ReadTrace(file, error);
    if (!trace) return nullptr;
    return FromTrace(*trace, error);
  }
  static std::unique_ptr<StoredFrames> FromTrace(const zw::Trace& trace, std::string& error) {
    InitTaxons();
    auto stored = std::unique_ptr<StoredFrames>(new StoredFrames);
    stored->linkType_ = trace.linkType;
    std::uint64_t size = 1u << 20;
    for (const auto& f : trace.frames) size += f.bytes.size() + 64;
    stored->buffer_.SetBufferSize(size);
    for (const zw::TraceFrame& f : trace.frames) {
      const zw::ByteView frame(f.bytes.data(), f.bytes.size());
      const PacketRecord header =
          ReceivedHeader(frame, std::max<std::uint32_t>(f.originalLength, std::uint32_t(f.bytes.size())), f.timeNs,
                         trace.linkType);
      Bytes held = f.bytes;
      if (header.sliceLength == 0) held.resize(header.length, 0);
      if (!stored->buffer_.Append(header, held, kFilterMatchAny)) {
        error = "the capture buffer refused frame " + std::to_string(stored->frames_.size() + 1);
        return nullptr;
      }
      stored->frames_.push_back(f.bytes);
    }
    return stored;
  }

  std::size_t Count() const { return frames_.size(); }
  std::uint32_t LinkType() const { return linkType_; }
  // The frame as the trace has it (no check sequence).
  const Bytes& Frame(std::size_t i) const { return frames_.at(i); }
  const PacketRecord& Record(std::size_t i) const { return *buffer_.GetRecord(static_cast<std::uint32_t>(i)); }
  // A packet over stored frame i (numbered from 0), at its start.
  std::unique_ptr<Packet> At(std::size_t i) const {
    return std::make_unique<Packet>(Record(i), static_cast<std::int32_t>(i), kFilterMatchAny, std::uint16_t{0});
  }

 private:
  StoredFrames() = default;
  CaptureBuffer buffer_;
  std::vector<Bytes> frames_;
  std::uint32_t linkType_ = 0;
};

// --- The engine over the shipped scripts ----------------------------------------------------------

class GoldenFixture : public zx::testing::DecodeFixture {
 protected:
  void SetUp() override {
    zx::testing::DecodeFixture::SetUp();
    if (const char* tz = std::getenv("TZ")) oldTz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ShippedDecodes(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.ends_with(".TXT")) fs::copy_file(entry.path(), Decodes() / name);
    }
    fs::create_directories(program_ / "CONFIG");
    if (fs::exists(ShippedNameFile())) {
      fs::copy_file(ShippedNameFile(), program_ / "CONFIG" / "ZX.NAM");
      names_.Open(program_ / "CONFIG" / "ZX.NAM");
    }
    SetGlobalNameTable(&names_);
  }
  void TearDown() override {
    SetGlobalNameTable(nullptr);
    if (oldTz_) setenv("TZ", oldTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    zx::testing::DecodeFixture::TearDown();
  }

  // The decode text of `packet` (rewound first) from `entry`, by default the edition's main
  // decoder.
  static std::string DecodeText(Packet& packet, bool rtf = false, bool header = false, std::string_view entry = {}) {
    packet.Rewind();
    if (entry.empty()) entry = DecoderNamesFor(CurrentEdition()).main;
    return DecodedPacket(packet, entry, rtf, header).Text();
  }
  // The plain decode texts of every stored frame, in order.
  static std::vector<std::string> DecodeAll(const StoredFrames& frames) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < frames.Count(); ++i) texts.push_back(DecodeText(*frames.At(i)));
    return texts;
  }
  static std::unique_ptr<StoredFrames> LoadOrFail(const fs::path& file) {
    std::string error;
    auto frames = StoredFrames::Load(file, error);
    EXPECT_TRUE(frames) << file << ": " << error;
    return frames;
  }

  NmTab names_;

 private:
  std::optional<std::string> oldTz_;
};

// --- Golden files ---------------------------------------------------------------------------------

inline bool UpdatingGoldens() {
  const char* v = std::getenv("ZW_UPDATE_GOLDENS");
  return v != nullptr && std::string_view(v) == "1";
}

inline std::string FrameMarker(std::size_t number) { return "===== frame " + std::to_string(number) + " ====="; }

// The texts of a golden file, frame 1 first; empty when the file is missing.
inline std::vector<std::string> ReadGoldenFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> texts;
  std::size_t at = 0;
  for (std::size_t n = 1;; ++n) {
    const std::string marker = FrameMarker(n) + "\n";
    if (all.compare(at, marker.size(), marker) != 0) break;
    at += marker.size();
    const std::string next = "\n" + FrameMarker(n + 1) + "\n";
    std::size_t end = all.find(next, at);
    if (end == std::string::npos) end = all.size() - (all.ends_with("\n") ? 1 : 0);
    texts.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return texts;
}

inline bool WriteGoldenFile(const fs::path& file, const std::vector<std::string>& texts) {
  std::string all;
  for (std::size_t i = 0; i < texts.size(); ++i) all += FrameMarker(i + 1) + "\n" + texts[i] + "\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << all;
  return bool(out.flush());
}

// The first line where two texts differ, for a readable failure.
inline std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
    if (!ha && !hb) return "texts differ only in their line ends";
    if (!ha || !hb || la != lb) {
      return "line " + std::to_string(line) + ":\n  golden: " + (ha ? la : "<none>") + "\n  actual: " + (hb ? lb : "<none>");
    }
  }
}

// What a golden file holds instead of the text of a frame whose decode is known to be wrong.
inline constexpr std::string_view kNotBlessed = "not blessed: ";

// Compares `texts` with the golden file frame by frame, or writes the file when updating.
// `notBlessed` (frame index from 0 -> reason) names frames whose text is known to be wrong:
// the file keeps "not blessed: REASON" for them and they are not compared.
inline void CheckGoldenTexts(const fs::path& file, std::vector<std::string> texts,
                             const std::map<std::size_t, std::string>& notBlessed = {}) {
  for (const auto& [index, reason] : notBlessed) {
    if (index < texts.size()) texts[index] = std::string(kNotBlessed) + reason;
  }
  if (UpdatingGoldens()) {
    ASSERT_TRUE(WriteGoldenFile(file, texts)) << file;
    std::printf("  golden texts written: %s (%zu frames)\n", file.c_str(), texts.size());
    return;
  }
  const std::vector<std::string> golden = ReadGoldenFile(file);
  ASSERT_FALSE(golden.empty()) << file << " is missing or empty; run with ZW_UPDATE_GOLDENS=1 to make it";
  EXPECT_EQ(golden.size(), texts.size()) << file << ": frame count";
  for (std::size_t i = 0; i < std::min(golden.size(), texts.size()); ++i) {
    if (golden[i].starts_with(kNotBlessed) && texts[i].starts_with(kNotBlessed)) {
      std::printf("  %s frame %zu not compared: %s\n", file.filename().c_str(), i + 1, golden[i].c_str());
      continue;
    }
    EXPECT_TRUE(golden[i] == texts[i]) << file.filename() << " frame " << i + 1 << " differs at "
                                       << FirstDifference(golden[i], texts[i]);
  }
}

// --- Our decode text taken apart ----------------------------------------------------------------

// One field line of a section.
struct DecodeField {
  std::string section, label, value;
};

inline std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The section name of a "----- NAME -----" line, or nothing.
inline std::optional<std::string> SectionOf(std::string_view line) {
  const std::string t = Trim(line);
  if (t.size() < 12 || !t.starts_with("-----") || !t.ends_with("-----")) return std::nullopt;
  std::string name = Trim(std::string_view(t).substr(5, t.size() - 10));
  if (name.empty()) return std::nullopt;
  return name;
}

// The fields of a plain decode text in order: every "Label: value" line under its section
// (lines before the first section belong to section ""). A line without ": " is no field.
inline std::vector<DecodeField> ParseDecodeFields(const std::string& text) {
  std::vector<DecodeField> fields;
  std::string section;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto s = SectionOf(line)) {
      section = *s;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon + 1 >= line.size() || line[colon + 1] != ' ') continue;
    std::string label = Trim(std::string_view(line).substr(0, colon));
    if (label.empty()) continue;
    fields.push_back({section, std::move(label), Trim(std::string_view(line).substr(colon + 1))});
  }
  return fields;
}

// The parts of "a|b|c".
inline std::vector<std::string_view> Alternatives(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t bar = text.find('|', at);
    parts.push_back(text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
    if (bar == std::string_view::npos) return parts;
    at = bar + 1;
  }
}

// The value of the first field labelled `label` in a section named `section`; both may list
// alternatives separated by "|" (the first field, in text order, that fits any of them).
inline std::optional<std::string> FindField(const std::vector<DecodeField>& fields, std::string_view section,
                                            std::string_view label) {
  const auto sections = Alternatives(section), labels = Alternatives(label);
  for (const DecodeField& f : fields) {
    if (std::find(sections.begin(), sections.end(), f.section) != sections.end() &&
        std::find(labels.begin(), labels.end(), f.label) != labels.end()) {
      return f.value;
    }
  }
  return std::nullopt;
}

// --- The cases table ------------------------------------------------------------------------------

// One mapped field: our section and label, tshark's field, how both values are compared.
struct FieldCase {
  std::string section, label, tsharkField, normaliser;
  int line = 0;
};

struct CasesTable {
  std::string tsharkVersion;  // the version the table was checked with ("tshark-version:" line)
  std::vector<FieldCase> cases;
  std::vector<std::string> errors;
};

// Reads a cases table: "#" comment lines, blank lines, one "tshark-version: X" line, and rows
// of four TAB-separated columns: section, label, tshark field, normaliser.
inline CasesTable ReadCasesTable(const fs::path& file) {
  CasesTable table;
  std::ifstream in(file);
  if (!in) {
    table.errors.push_back(file.string() + ": cannot be read");
    return table;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty() || line.front() == '#') continue;
    if (line.starts_with("tshark-version:")) {
      table.tsharkVersion = Trim(std::string_view(line).substr(15));
      continue;
    }
    std::vector<std::string> columns;
    std::istringstream row(line);
    for (std::string c; std::getline(row, c, '\t');) columns.push_back(Trim(c));
    if (columns.size() != 4 || columns[0].empty() || columns[1].empty() || columns[2].empty()) {
      table.errors.push_back(file.filename().string() + " line " + std::to_string(number) + ": not 4 columns");
      continue;
    }
    table.cases.push_back({columns[0], columns[1], columns[2], columns[3], number});
  }
  return table;
}

// --- Normalisers -----------------------------------------------------------------------------------

// A value made comparable: "dec" (our decimal number, tshark's number in any base), "hex" (our
// hexadecimal number with or without "0x" or "-" between bytes, tshark's in any base), "ipv4" (the first dotted quad),
// "mac" (six bytes in any separator, written aa:bb:cc:dd:ee:ff), "text" (trimmed, tshark's
// quotes dropped), "ipv6" (any text form, written shortened), "nbname" (a NetBIOS name and its
// "<xx>" suffix, blanks dropped, lower case). Nothing when the value does not have that form.
inline std::optional<std::string> Normalise(std::string_view normaliser, std::string_view value, bool ours) {
  const std::string v = Trim(value);
  if (v.empty()) return std::nullopt;
  auto number = [](std::string_view digits, int base) -> std::optional<std::string> {
    if (digits.empty()) return std::nullopt;
    const std::string s(digits);
    char* end = nullptr;
    const unsigned long long n = std::strtoull(s.c_str(), &end, base);
    if (end == s.c_str()) return std::nullopt;
    return std::to_string(n);
  };
  auto firstToken = [](const std::string& s) {
    const std::size_t e = s.find_first_of(" \t(,");
    return s.substr(0, e);
  };
  if (normaliser == "dec") return number(firstToken(v), ours ? 10 : 0);
  if (normaliser == "hex") {
    std::string t = firstToken(v);
    if (ours) {
      // "0x0800", "0800", "08-00" (protocol values) all read as hexadecimal.
      if (t.starts_with("0x") || t.starts_with("0X")) t = t.substr(2);
      std::erase(t, '-');
      return number(t, 16);
    }
    return number(t, 0);
  }
  if (normaliser == "ipv4") {
    for (std::size_t i = 0; i < v.size(); ++i) {
      unsigned a, b, c, d;
      int used = 0;
      if ((i == 0 || !std::isdigit(static_cast<unsigned char>(v[i - 1]))) &&
          std::sscanf(v.c_str() + i, "%3u.%3u.%3u.%3u%n", &a, &b, &c, &d, &used) == 4 && a < 256 && b < 256 &&
          c < 256 && d < 256) {
        return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
      }
    }
    return std::nullopt;
  }
  if (normaliser == "mac") {
    std::string hex;
    for (char c : firstToken(v)) {
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      else if (c != ':' && c != '-' && c != '.') return std::nullopt;
    }
    if (hex.size() != 12) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < 12; i += 2) out += (i ? ":" : "") + hex.substr(i, 2);
    return out;
  }
  if (normaliser == "ipv6") {
    in6_addr address{};
    if (inet_pton(AF_INET6, firstToken(v).c_str(), &address) != 1) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
  }
  if (normaliser == "nbname") {
    // A NetBIOS name with its suffix: "NAME<xx>", the padding blanks dropped, suffix in lower case.
    // tshark adds the suffix's meaning after it: " (Workstation/Redirector)".
    std::string t;
    for (char c : v) {
      if (c != ' ') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (c == '>') break;
    }
    return t;
  }
  if (normaliser == "text") {
    std::string t = v;
    if (!ours && t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    return t;
  }
  return std::nullopt;
}

// --- tshark ----------------------------------------------------------------------------------------

// The installed tshark's version ("4.0.17"), empty when it cannot be told.
inline std::string TsharkVersion() {
  FILE* pipe = popen("tshark --version 2>/dev/null", "r");
  if (pipe == nullptr) return {};
  char line[512] = {};
  std::string version;
  if (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    const std::size_t at = text.find(") ");
    if (at != std::string::npos) version = text.substr(at + 2, text.find_first_of(" \n", at + 2) - at - 2);
  }
  pclose(pipe);
  return version;
}

// The field abbreviations the installed tshark knows (`tshark -G fields`).
inline const std::set<std::string>& TsharkKnownFields() {
  static const std::set<std::string> known = [] {
    std::set<std::string> names;
    FILE* pipe = popen("tshark -G fields 2>/dev/null", "r");
    if (pipe == nullptr) return names;
    std::string line;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
      line += chunk;
      if (line.back() != '\n') continue;
      // "F\tName\tabbreviation\t...": the third column.
      if (line.starts_with("F\t")) {
        const std::size_t a = line.find('\t', 2);
        if (a != std::string::npos) names.insert(line.substr(a + 1, line.find('\t', a + 1) - a - 1));
      }
      line.clear();
    }
    pclose(pipe);
    return names;
  }();
  return known;
}

// tshark's values of `fields` for every frame of `trace` (first occurrence of each field; an
// empty string when the frame has none), frame 1 first.
inline std::vector<std::map<std::string, std::string>> RunTsharkFields(const fs::path& trace,
                                                                       const std::vector<std::string>& fields) {
  return zw::test::TsharkFieldRows("-n -o ip.defragment:FALSE -o tcp.desegment_tcp_streams:FALSE", trace, fields);
}

// --- Rich text --------------------------------------------------------------------------------------

// Whether the braces of a rich text balance (escaped "\{", "\}" and "\\" skipped) and never
// close more than is open.
inline bool RtfBalanced(std::string_view rtf) {
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '\\' && i + 1 < rtf.size()) {
      ++i;
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

// The cases of `table` whose tshark field this tshark knows (the others are named as skipped),
// and in `fields` the tshark fields to ask for: "frame.protocols" first, then each once.
inline std::vector<FieldCase> ComparableCases(const CasesTable& table, std::vector<std::string>& fields) {
  const std::set<std::string>& known = TsharkKnownFields();
  EXPECT_FALSE(known.empty()) << "tshark -G fields listed nothing";
  std::vector<FieldCase> cases;
  fields = {"frame.protocols"};
  for (const FieldCase& c : table.cases) {
    if (!known.contains(c.tsharkField)) {
      std::printf("  skipped: tshark has no field %s (%s / %s)\n", c.tsharkField.c_str(), c.section.c_str(),
                  c.label.c_str());
      continue;
    }
    cases.push_back(c);
    if (std::find(fields.begin(), fields.end(), c.tsharkField) == fields.end()) fields.push_back(c.tsharkField);
  }
  return cases;
}

// --- Checks the fixture tests share ----------------------------------------------------------

// Texts a decode must never show.
inline constexpr const char* kBrokenMarks[] = {"***** no decode:", "***** decode stopped:",
                                               "Unknown Decode Operator"};

// The sections of a plain decode text, in order.
inline std::vector<std::string> SectionsOf(const std::string& text) {
  std::vector<std::string> sections;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (auto s = SectionOf(line)) sections.push_back(*s);
  }
  return sections;
}

// The value of the n-th field (from 1) `label` of section `section`.
inline std::optional<std::string> NthField(const std::vector<DecodeField>& fields, std::string_view section,
                                           std::string_view label, int n) {
  for (const DecodeField& f : fields) {
    if (f.section == section && f.label == label && --n == 0) return f.value;
  }
  return std::nullopt;
}

inline std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// One field of one frame as the decode must show it.
struct FieldValueCase {
  int frame;
  const char* section;
  const char* label;
  int occurrence;     // 1 = the first field of that label in the section
  const char* value;  // the whole value as shown, meaning included
};

// Checks each case against the text `textOf(frame number)` gives.
template <typename TextOf>
void ExpectFieldValues(const std::vector<FieldValueCase>& cases, TextOf textOf) {
  for (const FieldValueCase& c : cases) {
    const std::string text = textOf(static_cast<std::size_t>(c.frame));
    const auto value = NthField(ParseDecodeFields(text), c.section, c.label, c.occurrence);
    ASSERT_TRUE(value) << "frame " << c.frame << " has no " << c.section << " / " << c.label << " #" << c.occurrence
                       << ":\n" << text;
    EXPECT_EQ(*value, c.value) << "frame " << c.frame << " " << c.section << " / " << c.label << " #"
                               << c.occurrence;
  }
}

// Decoding the frames backwards gives the texts decoded forwards: nothing a frame leaves in the
// engine changes the next one's text. `frames` has Count() and At(i); `decode` makes the text.
template <typename Frames, typename DecodeFn>
void ExpectIndependentOfThePreviousFrame(const Frames& frames, const std::vector<std::string>& forward,
                                         DecodeFn decode) {
  for (std::size_t i = frames.Count(); i-- > 0;) {
    const std::string text = decode(*frames.At(i));
    EXPECT_TRUE(text == forward[i]) << "frame " << i + 1 << " after frame " << i + 2 << " differs at "
                                    << FirstDifference(forward[i], text);
  }
}

// Every frame held short (every length up to `everyLengthUpTo`, then every 7th) as a sliced
// record: the decode stops cleanly, its text stays below `textLimit` and ends with the note.
template <typename Frames, typename DecodeFn>
void ExpectCutFramesEndInTheSlicingNote(const Frames& frames, DecodeFn decode, std::size_t everyLengthUpTo,
                                        std::size_t textLimit) {
  for (std::size_t i = 0; i < frames.Count(); ++i) {
    const Bytes& frame = frames.Frame(i);
    const PacketRecord& whole = frames.Record(i);
    for (std::size_t held = 1; held < frame.size(); held += held < everyLengthUpTo ? 1 : 7) {
      zx::testing::TestPacket packet(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(held)),
                                     whole.length, static_cast<std::uint16_t>(held), whole.flags,
                                     PacketRecord::kFlag2Sliced);
      const std::string text = decode(*packet);
      SCOPED_TRACE("frame " + std::to_string(i + 1) + " held " + std::to_string(held));
      EXPECT_LT(text.size(), textLimit);
      const std::string note = "\nPacket slicing prevents further decode.\nBytes short: " +
                               std::to_string(whole.length - held) + "\n";
      ASSERT_TRUE(text.ends_with(note)) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
      for (const char* mark : kBrokenMarks) ASSERT_EQ(text.find(mark), std::string::npos) << text;
    }
  }
}

}  // namespace zx::golden
