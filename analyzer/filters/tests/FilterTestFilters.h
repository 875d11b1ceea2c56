#pragma once
// Filters for the tests of the filter byte code, its compiler and its prepared form: builders of
// values and filters, and random ones for the property tests (values of every kind with random
// masks, mostly small byte values so that hand-built frames match some of them, random clauses
// and role flags, and raw byte programs).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "FilterTestFrames.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/base/MediaSpec.h"

namespace zx::test {

// A filter program's code bytes.
inline Bytes CodeOf(const FilterPack& pack) { return Bytes(pack.Code().begin(), pack.Code().end()); }

inline std::unique_ptr<MediaSpec> Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                     std::uint8_t mask = 0x0F) {
  const std::uint8_t raw[] = {a, b, c, d};
  return std::make_unique<IPAddr>(raw, mask);
}

// Appends an enabled filter named `name` to `doc`.
inline Filter& AddEnabled(FiltDoc& doc, const std::string& name) {
  auto f = std::make_unique<Filter>(name, &doc);
  f->enabled = true;
  Filter& ref = *f;
  EXPECT_TRUE(doc.AddFilter(std::move(f)));
  return ref;
}

// Makes `f` an IP address filter between 10.0.0.1 and 10.0.0.2 (its id and roles are kept).
inline void SetIpPair(Filter& f, bool oneToTwo, bool twoToOne) {
  f.useAddress = true;
  f.dir1To2 = oneToTwo;
  f.dir2To1 = twoToOne;
  f.address1 = Ip(10, 0, 0, 1);
  f.address2 = Ip(10, 0, 0, 2);
}

inline void SetEtherType(Filter& f, std::uint8_t hi, std::uint8_t lo) {
  f.useProtocol = true;
  const std::uint8_t raw[] = {hi, lo};
  f.protocol = std::make_unique<EtherProto>(raw, 0x03);
}

inline std::unique_ptr<MediaSpec> RandomAddress(std::mt19937& rng) {
  const auto mask = static_cast<std::uint8_t>(rng());
  std::uint8_t raw[6];
  for (auto& b : raw) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3);
  switch (rng() % 5) {
    case 0: return std::make_unique<EtherAddr>(raw, mask);
    case 1: return std::make_unique<TokenAddr>(raw, mask);
    case 2: return std::make_unique<IPAddr>(std::span<const std::uint8_t>(raw, 4), mask);
    case 3: return std::make_unique<ATAddr>(std::span<const std::uint8_t>(raw, 3), mask);
    default: return std::make_unique<DECAddr>(std::span<const std::uint8_t>(raw, 2), mask);
  }
}

inline std::unique_ptr<MediaSpec> RandomProtocol(std::mt19937& rng) {
  const auto mask = static_cast<std::uint8_t>(rng());
  std::uint8_t raw[5];
  for (auto& b : raw) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0);
  switch (rng() % 5) {
    case 0: return std::make_unique<EtherProto>(std::span<const std::uint8_t>(raw, 2), mask);
    case 1: return std::make_unique<LsapProto>(std::span<const std::uint8_t>(raw, 1), mask);
    case 2: return std::make_unique<SnapProto>(raw, mask);
    case 3: return std::make_unique<TaxonProto>(TaxonProto::FromId(static_cast<TaxonId>(rng() % 2000)));
    default: return RandomAddress(rng);
  }
}

inline void RandomizeFilter(Filter& f, std::mt19937& rng) {
  auto coin = [&] { return rng() % 2 == 0; };
  f.enabled = coin();
  f.selected = coin();
  f.trigStart = coin();
  f.excluded = rng() % 4 == 0;
  f.useAddress = coin();
  f.dir1To2 = coin();
  f.dir2To1 = coin();
  if (coin()) f.address1 = RandomAddress(rng);
  if (coin()) f.address2 = RandomAddress(rng);
  f.useProtocol = coin();
  if (coin()) f.protocol = RandomProtocol(rng);
  f.useOffset = coin();
  for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
    f.offsetTerms.push_back({"t", static_cast<std::uint32_t>(rng() % 8 == 0 ? rng() : rng() % 64),
                             static_cast<std::uint8_t>(rng() % 3), static_cast<std::uint8_t>(rng()), coin()});
  }
  f.useErrors = coin();
  f.crcErrors = coin();
  f.sizeErrors = coin();
}

// Time tests name moments around `now`.
inline Bytes RandomRawProgram(std::mt19937& rng, std::int64_t now = 1'000'000) {
  static const std::uint8_t ops[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                                     0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0x00, 0x7F};
  Bytes code;
  const std::size_t length = rng() % 64;
  while (code.size() < length) {
    std::uint8_t op = ops[rng() % std::size(ops)];
    if (op == 0xA7 && rng() % 2) {  // runs of compares at neighbouring bytes, which merge
      const auto start = static_cast<std::uint16_t>(rng() % 40);
      for (std::size_t k = 0, n = 1 + rng() % 5; k < n; ++k) {
        const auto at = static_cast<std::uint16_t>(start + k + (rng() % 4 == 0 ? 2 : 0));
        code.insert(code.end(), {0xA7, static_cast<std::uint8_t>(at), 0, static_cast<std::uint8_t>(rng() % 3 ? 0 : rng()),
                                 static_cast<std::uint8_t>(rng() % 2 ? 0xFF : rng())});
      }
      continue;
    }
    code.push_back(op);
    if (op == 0xA4 || op == 0xA5) code.push_back(static_cast<std::uint8_t>(rng() % 5));
    if (op == 0xA7) {
      const std::uint16_t offset = rng() % 4 == 0 ? static_cast<std::uint16_t>(0x8000 + rng() % 8)
                                                  : static_cast<std::uint16_t>(rng() % 70);
      code.insert(code.end(), {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                               static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
    }
    if (op == 0xB0) code.insert(code.end(), {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng() % 40)});
    if (op == 0xA0) {  // codes of every sign, and 0
      // (Codes 0x8000-0xFFFE, which keep a program from being prepared, only now and then.)
      const std::uint16_t codes[] = {0x0000, 0x0001, 0x0007, 0x4003, 0x7FFF, 0xFFFF, 0x8005};
      const std::uint16_t c = rng() % 2 ? codes[rng() % (rng() % 8 ? 6 : 7)] : static_cast<std::uint16_t>(rng() & 0x7FFF);
      code.insert(code.end(), {static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
    }
    if (op == 0xB1) {
      const auto when = static_cast<std::uint32_t>(now - 2 + rng() % 5);
      for (int i = 0; i < 4; ++i) code.push_back(static_cast<std::uint8_t>(when >> (8 * i)));
    }
  }
  if (rng() % 2) code.resize(code.size() - std::min<std::size_t>(code.size(), rng() % 3));
  return code;
}

}  // namespace zx::test
