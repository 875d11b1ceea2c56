#pragma once
// Values and entries for the name-table tests, read from their text forms.
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/base/MediaSpec.h"
#include "analyzer/names/NameTable.h"

namespace zx::test {

inline std::unique_ptr<MediaSpec> Value(MediaSpecKind kind, std::string_view text) {
  auto value = NewMediaSpec(kind);
  TextCursor cursor(text);
  value->Read(cursor);
  return value;
}

// A new entry (the caller hands it to a table) with a fixed colour.
inline NTI* Entry(std::string name, MediaSpecKind kind, std::string_view text, int color = 3) {
  auto* entry = new NTI(std::move(name), Value(kind, text));
  entry->SetColorIndex(color);
  return entry;
}

}  // namespace zx::test
