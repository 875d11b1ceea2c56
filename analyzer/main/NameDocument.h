#pragma once
// The name file as a document of the analyzer's document manager: the name table (NmTab) read
// from the file the settings name, made the program's global table while it is open, offered to
// the plug-ins' name callbacks, and saved when it is closed.
#include <memory>

#include "analyzer/names/NameTable.h"
#include "analyzer/pluginhost/PluginHostServices.h"
#include "analyzer/base/DocView.h"

namespace zx {

// What the plug-in callbacks ask of the name table, answered from one NmTab.
class NameTableForPlugins final : public PluginNameTable {
 public:
  explicit NameTableForPlugins(NmTab& table) : table_(table) {}
  std::optional<std::string> LookupName(const AddrSpec& address) override;
  std::optional<std::vector<std::uint8_t>> FindAddress(std::string_view name, MediaSpecKind kind) override;
  int AddNameEntry(std::string_view name, std::span<const std::uint8_t> raw, MediaSpecKind kind,
                   std::int32_t flags) override;

 private:
  NmTab& table_;
};

class NameDocument : public TDocument {
 public:
  explicit NameDocument(TDocTemplate* tpl) : TDocument(tpl), plugins_(table_) {}
  ~NameDocument() override;
  bool Open(int mode, const std::filesystem::path& path) override;
  bool Commit(bool force) override { return table_.Commit(force); }
  // A failed save is reported with its reason; the document stays open unless the user lets
  // the changes go.
  bool CanClose() override;
  // False (after telling the user) when the changes could not be saved.
  bool Close() override;
  NmTab& Table() { return table_; }

 private:
  void Withdraw();

  NmTab table_;
  NameTableForPlugins plugins_;
  bool changesLetGo_ = false;  // the user chose to close without the changes that failed to save
};

}  // namespace zx
