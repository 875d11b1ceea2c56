#include "analyzer/base/taxonc/TaxonCompiler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace zx::taxonc {
namespace {

constexpr std::size_t kMaxDepth = 31;      // levels below the top, the root itself included
constexpr std::size_t kMaxText = 0xFFFF;   // a 16-bit length word
constexpr unsigned kMaxOffset = 2047;      // 11 bits

CompileStatus Fail(std::string_view file, int line, const std::string& message) {
  return {false, std::string(file) + ":" + std::to_string(line) + ": " + message};
}

// Splits a line into tokens: words, and quoted strings (with \" and \\ escapes) kept with a
// leading '"' so that a quoted empty string stays a token.
bool Tokenize(std::string_view line, std::vector<std::string>& tokens, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    if (c == '"') {
      std::string text = "\"";
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '\\' && i < line.size()) {
          text += line[i++];
        } else if (d == '"') {
          closed = true;
          break;
        } else {
          text += d;
        }
      }
      if (!closed) {
        error = "unterminated quoted text";
        return false;
      }
      tokens.push_back(std::move(text));
      continue;
    }
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"') ++i;
    tokens.emplace_back(line.substr(start, i - start));
  }
  return true;
}

template <typename T>
std::optional<T> ParseNumber(std::string_view s, int base = 10) {
  T v{};
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view s) {
  if (s.empty() || s.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    auto b = ParseNumber<unsigned>(s.substr(i, 2), 16);
    if (!b) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*b));
  }
  return bytes;
}

// Term forms: OFFSET=HEXBYTES (each byte a term at the next offset, mask FF) and OFFSET&MM=VV.
bool ParseTerm(std::string_view token, std::vector<SourceTerm>& terms, std::string& error) {
  std::size_t eq = token.find('=');
  if (eq == std::string_view::npos) {
    error = "rule term '" + std::string(token) + "' has no '='";
    return false;
  }
  std::string_view left = token.substr(0, eq), right = token.substr(eq + 1);
  std::optional<unsigned> mask;
  std::size_t amp = left.find('&');
  if (amp != std::string_view::npos) {
    auto m = ParseHexBytes(left.substr(amp + 1));
    if (!m || m->size() != 1) {
      error = "rule term '" + std::string(token) + "': the mask must be one hex byte";
      return false;
    }
    mask = (*m)[0];
    left = left.substr(0, amp);
  }
  auto offset = ParseNumber<unsigned>(left);
  auto bytes = ParseHexBytes(right);
  if (!offset) {
    error = "rule term '" + std::string(token) + "': bad frame offset";
    return false;
  }
  if (!bytes) {
    error = "rule term '" + std::string(token) + "': the value must be hex bytes";
    return false;
  }
  if (mask && bytes->size() != 1) {
    error = "rule term '" + std::string(token) + "': a masked term tests one byte";
    return false;
  }
  if (*offset + bytes->size() - 1 > kMaxOffset) {
    error = "rule term '" + std::string(token) + "': frame offset beyond 2047";
    return false;
  }
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    SourceTerm t;
    t.offset = static_cast<std::uint16_t>(*offset + i);
    t.mask = static_cast<std::uint8_t>(mask.value_or(0xFF));
    t.value = (*bytes)[i];
    if ((t.value & ~t.mask) != 0) {
      error = "rule term '" + std::string(token) + "': the value has bits outside the mask";
      return false;
    }
    terms.push_back(t);
  }
  return true;
}

bool ParseRule(const std::vector<std::string>& tokens, std::size_t first, std::vector<SourceAlternative>& alts,
               std::string& error) {
  alts.clear();
  alts.emplace_back();
  for (std::size_t i = first; i < tokens.size(); ++i) {
    if (tokens[i] == "or") {
      if (alts.back().terms.empty()) {
        error = "empty alternative before 'or'";
        return false;
      }
      alts.emplace_back();
      continue;
    }
    if (!ParseTerm(tokens[i], alts.back().terms, error)) return false;
  }
  if (alts.back().terms.empty()) {
    error = first < tokens.size() ? "empty alternative after 'or'" : "empty rule after ':'";
    return false;
  }
  for (const auto& a : alts) {
    if (a.terms.size() > 255) {
      error = "an alternative has more than 255 terms";
      return false;
    }
  }
  if (alts.size() > 255) {
    error = "a rule has more than 255 alternatives";
    return false;
  }
  return true;
}

bool TakeText(const std::string& token, std::string& out) {
  if (token.empty() || token[0] != '"') return false;
  out = token.substr(1);
  return true;
}

struct Service {
  unsigned number = 0;
  std::uint16_t port = 0;
  std::uint8_t colour = 0;
  std::string shortName, name, longName, description;
};

struct Template {
  std::string name;
  std::string text;  // the lines between "template" and "end"
  int firstLine = 0;
};

struct ParseState {
  std::vector<Service> services;
  std::vector<Template> templates;
  int expandDepth = 0;
};

// Far beyond any id (65535) or frame offset (2047), and far from overflowing a sum of two.
constexpr long kMaxTemplateNumber = 1000000;

// Replaces, outside quoted text, "+n" at the start of a token by base + n and "$n" / "$-n" by
// offset + n.
bool ExpandLine(std::string_view line, long base, long offset, std::string& out, std::string& error) {
  out.clear();
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && i + 1 < line.size()) {
      out += c;
      out += line[i + 1];
      i += 2;
      continue;
    }
    bool tokenStart = i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t';
    if (!quoted && ((c == '+' && tokenStart) || c == '$')) {
      std::size_t j = i + 1;
      bool negative = false;
      if (c == '$' && j < line.size() && line[j] == '-') {
        negative = true;
        ++j;
      }
      std::size_t digits = j;
      while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
      if (j == digits) {
        error = std::string("'") + c + "' must be followed by a number in a template";
        return false;
      }
      const auto parsed = ParseNumber<long>(line.substr(digits, j - digits));
      if (!parsed || *parsed > kMaxTemplateNumber) {
        error = "template number '" + std::string(line.substr(i, j - i)) + "' is too large";
        return false;
      }
      const long n = *parsed;
      long value = c == '+' ? base + n : offset + (negative ? -n : n);
      if (value < 0) {
        error = "template offset comes out negative";
        return false;
      }
      out += std::to_string(value);
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return true;
}

CompileStatus ParseWithState(std::string_view text, std::string_view fileName, int lineBase,
                             std::vector<SourceRecord>& out, ParseState& state);

void AppendDescription(std::string& description, std::string_view text) {
  if (!description.empty()) description += ' ';
  description += text;
}

}  // namespace


CompileStatus ParseTaxonSource(std::string_view text, std::string_view fileName, std::vector<SourceRecord>& out) {
  ParseState state;
  return ParseWithState(text, fileName, 0, out, state);
}

namespace {

CompileStatus ParseWithState(std::string_view text, std::string_view fileName, int lineBase,
                             std::vector<SourceRecord>& out, ParseState& state) {
  std::vector<Service>& services = state.services;
  enum class Last { None, Record, Service } last = Last::None;
  int lineNo = lineBase;
  Template* open = nullptr;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (open) {
      std::string_view trimmed = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
      if (trimmed == "end" || trimmed.substr(0, 4) == "end ") {
        open = nullptr;
      } else {
        open->text += line;
        open->text += '\n';
      }
      if (end == text.size()) break;
      continue;
    }
    std::size_t firstChar = line.find_first_not_of(" \t");
    if (firstChar == std::string_view::npos) {
      if (end == text.size()) break;
      continue;
    }
    line = line.substr(firstChar);
    if (line[0] == '#') continue;
    if (line[0] == '>') {
      std::string_view desc = line.substr(1);
      std::size_t s = desc.find_first_not_of(" \t");
      desc = s == std::string_view::npos ? std::string_view{} : desc.substr(s);
      while (!desc.empty() && (desc.back() == ' ' || desc.back() == '\t')) desc.remove_suffix(1);
      if (last == Last::Record) {
        AppendDescription(out.back().description, desc);
      } else if (last == Last::Service) {
        AppendDescription(services.back().description, desc);
      } else {
        return Fail(fileName, lineNo, "description line without a record before it");
      }
      continue;
    }
    std::vector<std::string> tokens;
    std::string error;
    if (!Tokenize(line, tokens, error)) return Fail(fileName, lineNo, error);
    if (tokens.empty()) continue;

    if (tokens[0] == ":") {
      // The rule of the record above, on a line of its own.
      if (last != Last::Record || !out.back().alternatives.empty()) {
        return Fail(fileName, lineNo, "a rule line must follow a record that has no rule yet");
      }
      if (!ParseRule(tokens, 1, out.back().alternatives, error)) return Fail(fileName, lineNo, error);
      continue;
    }
    if (tokens[0] == "template") {
      if (tokens.size() != 2) return Fail(fileName, lineNo, "expected: template <name>");
      for (const auto& t : state.templates) {
        if (t.name == tokens[1]) return Fail(fileName, lineNo, "template '" + tokens[1] + "' defined twice");
      }
      state.templates.push_back({tokens[1], {}, lineNo});
      open = &state.templates.back();
      last = Last::None;
      continue;
    }
    if (tokens[0] == "expand") {
      // expand <template> <base id> <base frame offset>
      auto base = tokens.size() == 4 ? ParseNumber<long>(tokens[2]) : std::nullopt;
      auto offset = tokens.size() == 4 ? ParseNumber<long>(tokens[3]) : std::nullopt;
      if (!base || !offset) return Fail(fileName, lineNo, "expected: expand <template> <base id> <base offset>");
      if (*base < -kMaxTemplateNumber || *base > kMaxTemplateNumber || *offset < -kMaxTemplateNumber ||
          *offset > kMaxTemplateNumber)
        return Fail(fileName, lineNo, "expand: base id or base offset out of range");
      const Template* t = nullptr;
      for (const auto& candidate : state.templates) {
        if (candidate.name == tokens[1]) t = &candidate;
      }
      if (!t) return Fail(fileName, lineNo, "unknown template '" + tokens[1] + "'");
      if (state.expandDepth > 8) return Fail(fileName, lineNo, "templates expand each other too deeply");
      std::string expanded, one;
      std::string_view body = t->text;
      int k = 0;
      for (std::size_t p = 0; p < body.size();) {
        std::size_t e = body.find('\n', p);
        std::string_view l = body.substr(p, e - p);
        p = e + 1;
        ++k;
        std::size_t nb = l.find_first_not_of(" \t");
        bool description = nb != std::string_view::npos && l[nb] == '>';
        if (description) {
          one = std::string(l);
        } else if (!ExpandLine(l, *base, *offset, one, error)) {
          return Fail(fileName, t->firstLine + k, error);
        }
        expanded += one;
        expanded += '\n';
      }
      std::string where = std::string(fileName) + " (expand " + tokens[1] + " " + tokens[2] + " at line " +
                          std::to_string(lineNo) + ")";
      ++state.expandDepth;
      CompileStatus s = ParseWithState(expanded, where, t->firstLine, out, state);
      --state.expandDepth;
      if (!s.ok) return s;
      last = Last::None;
      continue;
    }
    if (tokens[0] == "service") {
      // service <number> <port> <colour> "<short>" "<name>" "<long>"
      Service s;
      auto number = tokens.size() == 7 ? ParseNumber<unsigned>(tokens[1]) : std::nullopt;
      auto port = tokens.size() == 7 ? ParseNumber<unsigned>(tokens[2]) : std::nullopt;
      auto colour = tokens.size() == 7 ? ParseNumber<unsigned>(tokens[3]) : std::nullopt;
      if (!number || !port || !colour || !TakeText(tokens[4], s.shortName) || !TakeText(tokens[5], s.name) ||
          !TakeText(tokens[6], s.longName)) {
        return Fail(fileName, lineNo, "expected: service <number> <port> <colour> \"short\" \"name\" \"long name\"");
      }
      if (*number < 1 || *number > 99) return Fail(fileName, lineNo, "service number must be 1-99");
      if (*port > 0xFFFF) return Fail(fileName, lineNo, "port must be 0-65535");
      if (*colour > 15) return Fail(fileName, lineNo, "colour index must be 0-15");
      for (const auto& other : services) {
        if (other.number == *number) return Fail(fileName, lineNo, "service number " + tokens[1] + " used twice");
      }
      s.number = *number;
      s.port = static_cast<std::uint16_t>(*port);
      s.colour = static_cast<std::uint8_t>(*colour);
      services.push_back(std::move(s));
      last = Last::Service;
      continue;
    }
    if (tokens[0] == "services") {
      // services <parent-id> <source-port offset> <destination-port offset> <header-length offset or ->
      auto base = tokens.size() == 5 ? ParseNumber<unsigned>(tokens[1]) : std::nullopt;
      auto src = tokens.size() == 5 ? ParseNumber<unsigned>(tokens[2]) : std::nullopt;
      auto dst = tokens.size() == 5 ? ParseNumber<unsigned>(tokens[3]) : std::nullopt;
      std::optional<unsigned> ihl;
      bool ihlOk = tokens.size() == 5 && (tokens[4] == "-" || (ihl = ParseNumber<unsigned>(tokens[4])));
      if (!base || !src || !dst || !ihlOk) {
        return Fail(fileName, lineNo, "expected: services <parent-id> <src-port offset> <dst-port offset> <ihl offset|->");
      }
      if (services.empty()) return Fail(fileName, lineNo, "'services' before any 'service' line");
      if (*src + 1 > kMaxOffset || *dst + 1 > kMaxOffset || (ihl && *ihl > kMaxOffset)) {
        return Fail(fileName, lineNo, "frame offset beyond 2047");
      }
      for (const auto& s : services) {
        if (*base + s.number > 0xFFFF) return Fail(fileName, lineNo, "service id beyond 65535");
        SourceRecord r;
        r.id = static_cast<TaxonId>(*base + s.number);
        r.parent = static_cast<TaxonId>(*base);
        r.colour = s.colour;
        r.shortName = s.shortName;
        r.name = s.name;
        r.longName = s.longName;
        r.description = s.description;
        r.file = std::string(fileName);
        r.line = lineNo;
        for (unsigned portOffset : {*src, *dst}) {
          SourceAlternative a;
          if (ihl) a.terms.push_back({static_cast<std::uint16_t>(*ihl), 0x0F, 0x05});
          a.terms.push_back({static_cast<std::uint16_t>(portOffset), 0xFF, static_cast<std::uint8_t>(s.port >> 8)});
          a.terms.push_back({static_cast<std::uint16_t>(portOffset + 1), 0xFF, static_cast<std::uint8_t>(s.port & 0xFF)});
          r.alternatives.push_back(std::move(a));
        }
        out.push_back(std::move(r));
      }
      last = Last::None;
      continue;
    }

    // <id> <parent> <colour> "<short>" "<name>" "<long>" [: rule]
    SourceRecord r;
    r.file = std::string(fileName);
    r.line = lineNo;
    auto id = tokens.size() >= 6 ? ParseNumber<unsigned>(tokens[0]) : std::nullopt;
    auto parent = tokens.size() >= 6 ? ParseNumber<unsigned>(tokens[1]) : std::nullopt;
    auto colour = tokens.size() >= 6 ? ParseNumber<unsigned>(tokens[2]) : std::nullopt;
    if (!id || !parent || !colour || !TakeText(tokens[3], r.shortName) || !TakeText(tokens[4], r.name) ||
        !TakeText(tokens[5], r.longName)) {
      return Fail(fileName, lineNo, "expected: <id> <parent> <colour> \"short\" \"name\" \"long name\" [: rule]");
    }
    if (*id < 1 || *id > 0xFFFF) return Fail(fileName, lineNo, "id must be 1-65535");
    if (*parent > 0xFFFF) return Fail(fileName, lineNo, "parent must be 0-65535");
    if (*colour > 15) return Fail(fileName, lineNo, "colour index must be 0-15");
    r.id = static_cast<TaxonId>(*id);
    r.parent = static_cast<TaxonId>(*parent);
    r.colour = static_cast<std::uint8_t>(*colour);
    if (tokens.size() > 6) {
      if (tokens[6] != ":") return Fail(fileName, lineNo, "expected ':' before the rule");
      if (!ParseRule(tokens, 7, r.alternatives, error)) return Fail(fileName, lineNo, error);
    }
    out.push_back(std::move(r));
    last = Last::Record;
  }
  if (open) return Fail(fileName, open->firstLine, "template '" + open->name + "' has no 'end'");
  return {};
}

}  // namespace

CompileStatus CheckTaxonTree(const std::vector<SourceRecord>& records) {
  if (records.empty()) return {false, "the tree has no records"};
  if (records.size() > 0xFFFF) return {false, "more than 65535 records"};
  std::unordered_map<TaxonId, std::size_t> byId;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    auto [it, added] = byId.emplace(r.id, i);
    if (!added) {
      const auto& first = records[it->second];
      return Fail(r.file, r.line, "duplicate id " + std::to_string(r.id) + " (first defined at " + first.file + ":" +
                                      std::to_string(first.line) + ")");
    }
    for (const std::string* s : {&r.shortName, &r.name, &r.longName, &r.description}) {
      if (s->size() > kMaxText) return Fail(r.file, r.line, "text longer than 65535 bytes");
    }
    std::size_t body = 12;
    for (const auto& a : r.alternatives) body += 4 + 4 * a.terms.size();
    if (body > 0xFFFF) return Fail(r.file, r.line, "rule too long for one record");
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (r.parent == 0) continue;
    auto it = byId.find(r.parent);
    if (it == byId.end()) return Fail(r.file, r.line, "unknown parent " + std::to_string(r.parent));
    // Walk up: a cycle or an over-deep chain is reported before the order check, which it would trip.
    std::set<TaxonId> seen{r.id};
    TaxonId p = r.parent;
    std::size_t depth = 1;
    while (p != 0) {
      if (!seen.insert(p).second) {
        return Fail(r.file, r.line, "cycle in the parent chain of id " + std::to_string(r.id));
      }
      if (++depth > kMaxDepth) {
        return Fail(r.file, r.line, "id " + std::to_string(r.id) + " lies more than 31 levels deep");
      }
      auto up = byId.find(p);
      if (up == byId.end()) break;
      p = records[up->second].parent;
    }
    if (it->second > i) {
      return Fail(r.file, r.line, "parent " + std::to_string(r.parent) + " must come before its child " +
                                      std::to_string(r.id));
    }
  }
  if (records.front().id != 1) return {false, "the first record must be the IEEE 802.3 root, id 1"};
  for (TaxonId root : {TaxonId{1}, TaxonId{2}}) {
    auto it = byId.find(root);
    if (it == byId.end() || records[it->second].parent != 0) {
      return {false, "root " + std::to_string(root) + " missing or not at the top level"};
    }
  }
  return {};
}

namespace {

void Put16(std::vector<std::uint8_t>& b, std::size_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutText(std::vector<std::uint8_t>& b, const std::string& s) {
  Put16(b, s.size());
  b.insert(b.end(), s.begin(), s.end());
}

void PutHeader(std::vector<std::uint8_t>& b, std::size_t count) {
  b.insert(b.end(), {0x01, 0x06, 0x00, 0x01});
  Put16(b, count);
}

}  // namespace

TaxonResourceBytes BuildTaxonResources(const std::vector<SourceRecord>& records) {
  using Names = std::tuple<std::string, std::string, std::string>;
  std::map<Names, TaxonId> nameIndex;
  std::map<std::string, TaxonId> descIndex;
  for (const auto& r : records) {
    Names key{r.shortName, r.name, r.longName};
    auto [it, added] = nameIndex.emplace(key, r.id);
    if (!added) it->second = std::min(it->second, r.id);
    if (!r.description.empty()) {
      auto [dit, dadded] = descIndex.emplace(r.description, r.id);
      if (!dadded) dit->second = std::min(dit->second, r.id);
    }
  }

  TaxonResourceBytes out;
  PutHeader(out.txnc, records.size());
  for (const auto& r : records) {
    std::size_t body = 12;
    for (const auto& a : r.alternatives) body += 4 + 4 * a.terms.size();
    TaxonId names = nameIndex.at({r.shortName, r.name, r.longName});
    // A record without a description of its own keeps its id as description index; no TXND entry
    // has it, so the lookup goes on to the parent.
    TaxonId desc = r.description.empty() ? r.id : descIndex.at(r.description);
    Put16(out.txnc, body);
    Put16(out.txnc, r.id);
    Put16(out.txnc, r.parent);
    Put16(out.txnc, names);
    Put16(out.txnc, desc);
    out.txnc.push_back(r.colour & 0x0F);
    out.txnc.insert(out.txnc.end(), {0, 0, 0, 0});
    out.txnc.push_back(static_cast<std::uint8_t>(r.alternatives.size()));
    for (const auto& a : r.alternatives) {
      out.txnc.insert(out.txnc.end(), {0, 0, 0});
      out.txnc.push_back(static_cast<std::uint8_t>(a.terms.size()));
      for (const auto& t : a.terms) {
        out.txnc.push_back(static_cast<std::uint8_t>((t.offset >> 8) << 5));
        out.txnc.push_back(static_cast<std::uint8_t>(t.offset & 0xFF));
        out.txnc.push_back(t.mask);
        out.txnc.push_back(t.value);
      }
    }
  }

  // Entries in index order, so a reader of the bytes finds them sorted.
  std::vector<std::pair<TaxonId, const Names*>> nameEntries;
  for (const auto& [key, index] : nameIndex) nameEntries.emplace_back(index, &key);
  std::sort(nameEntries.begin(), nameEntries.end());
  PutHeader(out.txnn, nameEntries.size());
  for (const auto& [index, key] : nameEntries) {
    Put16(out.txnn, index);
    PutText(out.txnn, std::get<0>(*key));
    PutText(out.txnn, std::get<1>(*key));
    PutText(out.txnn, std::get<2>(*key));
  }

  std::vector<std::pair<TaxonId, const std::string*>> descEntries;
  for (const auto& [text, index] : descIndex) descEntries.emplace_back(index, &text);
  std::sort(descEntries.begin(), descEntries.end());
  PutHeader(out.txnd, descEntries.size());
  for (const auto& [index, text] : descEntries) {
    Put16(out.txnd, index);
    PutText(out.txnd, *text);
  }
  return out;
}

CompileStatus CompileTaxonSources(const std::vector<std::pair<std::string, std::string>>& sources,
                                  TaxonResourceBytes& out) {
  std::vector<SourceRecord> records;
  for (const auto& [name, text] : sources) {
    CompileStatus s = ParseTaxonSource(text, name, records);
    if (!s.ok) return s;
  }
  CompileStatus s = CheckTaxonTree(records);
  if (!s.ok) return s;
  out = BuildTaxonResources(records);
  return {};
}

std::string EmitTaxonResourcesCpp(const TaxonResourceBytes& resources) {
  std::string cpp;
  cpp += "// Generated by taxonc from data/protocols; do not edit.\n";
  cpp += "#include \"analyzer/base/TaxonResources.h\"\n\nnamespace zx {\nnamespace {\n";
  auto array = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    cpp += "const std::uint8_t ";
    cpp += name;
    cpp += "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i % 24 == 0) cpp += "\n ";
      cpp += ' ';
      cpp += std::to_string(bytes[i]);
      cpp += ',';
    }
    cpp += "\n};\n";
  };
  array("kTxnc", resources.txnc);
  array("kTxnn", resources.txnn);
  array("kTxnd", resources.txnd);
  cpp += "}  // namespace\n\n";
  cpp += "TaxonResources BuiltInTaxonResources() {\n";
  cpp += "  return {zw::ByteView(kTxnc, sizeof kTxnc), zw::ByteView(kTxnn, sizeof kTxnn),\n";
  cpp += "          zw::ByteView(kTxnd, sizeof kTxnd)};\n}\n\n}  // namespace zx\n";
  return cpp;
}

}  // namespace zx::taxonc
