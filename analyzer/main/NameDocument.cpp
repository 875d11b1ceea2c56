#include "analyzer/main/NameDocument.h"

#include "analyzer/base/Messages.h"

namespace zx {

std::optional<std::string> NameTableForPlugins::LookupName(const AddrSpec& address) {
  if (const NTI* entry = table_.LookupAddress(&address)) return entry->Name();
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> NameTableForPlugins::FindAddress(std::string_view name, MediaSpecKind kind) {
  const NTI* entry = table_.FindByName(name, kind);
  if (entry == nullptr || entry->Value() == nullptr) return std::nullopt;
  const MediaSpec& value = *entry->Value();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(value.ByteCount()));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = value.GetByte(static_cast<int>(i));
  return bytes;
}

int NameTableForPlugins::AddNameEntry(std::string_view name, std::span<const std::uint8_t> raw, MediaSpecKind kind,
                                      std::int32_t flags) {
  return table_.AddNameEntry(name, raw, kind, static_cast<std::uint16_t>(flags));
}

NameDocument::~NameDocument() { Withdraw(); }

bool NameDocument::Open(int mode, const std::filesystem::path& path) {
  if (!table_.Open(path)) return false;
  SetGlobalNameTable(&table_);
  SetPluginNameTable(&plugins_);
  return TDocument::Open(mode, path);
}

bool NameDocument::CanClose() {
  if (changesLetGo_ || table_.CanClose()) return true;
  changesLetGo_ = AskToCloseWithoutSaving("names", table_.LastError());
  return changesLetGo_;
}

bool NameDocument::Close() {
  const bool saved = changesLetGo_ || table_.Commit(false);
  if (!saved) ReportNotSaved("names", table_.LastError());
  Withdraw();
  return saved;
}

void NameDocument::Withdraw() {
  if (CurrentPluginNameTable() == &plugins_) SetPluginNameTable(nullptr);
  if (GlobalNameTable() == &table_) SetGlobalNameTable(nullptr);
}

}  // namespace zx
