// The name file reader fed any bytes: a flag byte (bit 0: the Token Ring edition reads the
// file), then the file's text. Every entry read goes into a name table; each must then be found
// by its value and by its name, and every line that the writer makes of an entry (when it fits
// the reader's line length) must read back as the same entry. The file's bytes then serve as
// addresses to look up, which may make derived entries but never lose a persistent one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/names/NameFile.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/base/Edition.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string Text(const zx::NTI& entry) {
  std::string text;
  if (entry.Value() != nullptr) entry.Value()->Write(text, zx::kAllComponents);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zw::ByteView input(data, size);
  std::uint8_t flags = 0;
  if (!input.TryU8(0, flags)) return 0;
  zx::SelectEdition((flags & 1u) != 0 ? zx::TokenRingEdition() : zx::EthernetEdition());
  zx::NmTab::SetRandomSource([] { return 3; });
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  zx::NmTab table;
  std::vector<zx::NTI*> read;
  zx::ReadNameFileText(text, [&](std::unique_ptr<zx::NTI> entry) {
    ZW_FUZZ_CHECK(entry->Value() != nullptr);
    ZW_FUZZ_CHECK(entry->ColorIndex() >= 0 && entry->ColorIndex() <= 15);
    ZW_FUZZ_CHECK(!entry->Name().empty());
    zx::NTI* raw = entry.release();
    const int index = table.Add(raw);
    ZW_FUZZ_CHECK(index != zx::kNoNameIndex && table.At(static_cast<std::size_t>(index)) == raw);
    read.push_back(raw);
  });
  ZW_FUZZ_CHECK(table.Count() == read.size());

  for (zx::NTI* entry : read) {
    ZW_FUZZ_CHECK(table.FindExact(entry->Value()) != nullptr);
    ZW_FUZZ_CHECK(table.LookupAddress(entry->Value()) == table.FindExact(entry->Value()));
    ZW_FUZZ_CHECK(table.FindByName(entry->Name(), zx::kAnyNameKind) != nullptr);

    std::string line;
    entry->Write(line);
    // A written line always fits; only a name that had to give way for it may come back shorter.
    ZW_FUZZ_CHECK(line.size() <= zx::kNameFileLineMax);
    zx::NTI again;
    ZW_FUZZ_CHECK(zx::ReadNameFileLine(line, zx::NameFileUnknownKind(), again));
    ZW_FUZZ_CHECK(std::string_view(entry->Name()).starts_with(again.Name()));
    ZW_FUZZ_CHECK(again.Name() == entry->Name() || line.size() + 4 > zx::kNameFileLineMax);
    ZW_FUZZ_CHECK(again.GetKind() == entry->GetKind());
    ZW_FUZZ_CHECK(Text(again) == Text(*entry));
    ZW_FUZZ_CHECK(again.ColorIndex() == entry->ColorIndex());
  }

  // The bytes as addresses of every kind that the table names.
  std::size_t persistent = 0;
  for (std::size_t i = 0; i < table.Count(); ++i) persistent += table.At(i)->IsPersistent() ? 1 : 0;
  for (std::size_t at = 1; at + 6 <= size && at < 64; at += 3) {
    for (int kind : {3, 4, 5, 6, 8, 0, 1, 2}) {
      auto value = zx::NewMediaSpec(kind, {data + at, 6}, 0xFF);
      if (!value) continue;
      value->SetMask(static_cast<std::uint8_t>((1u << value->ComponentCount()) - 1u));
      if (zx::NTI* found = table.LookupAddress(value.get())) {
        ZW_FUZZ_CHECK(found->InList());
        ZW_FUZZ_CHECK(table.LookupAddress(value.get()) == found);
      }
    }
  }
  std::size_t after = 0;
  for (std::size_t i = 0; i < table.Count(); ++i) after += table.At(i)->IsPersistent() ? 1 : 0;
  ZW_FUZZ_CHECK(after == persistent);

  zx::NmTab::SetRandomSource({});
  return 0;
}
