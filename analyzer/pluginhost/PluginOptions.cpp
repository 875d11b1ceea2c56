#include "analyzer/pluginhost/PluginOptions.h"

namespace zx {

const std::array<PluginOptionsColumnSpec, kPluginOptionsColumns> kPluginOptionsColumnSpecs{{
    {"Enabled", "", 54, 0},
    {"", "Display details in packet list", 32, PlugInActions::kDisplay},
    {"", "Log message to file", 32, PlugInActions::kLog},
    {"", "Send page", 32, PlugInActions::kPage},
    {"", "Send email", 32, PlugInActions::kEmail},
    {"Plug-In", "", 0, 0},
}};

namespace {

std::uint16_t ActionOf(int column) {
  if (column < 0 || column >= kPluginOptionsColumns) return 0;
  return kPluginOptionsColumnSpecs[static_cast<std::size_t>(column)].action;
}

}  // namespace

void TPluginOptionsModel::SetupWindow() {
  rows_.clear();
  selected_ = -1;
  const std::uint16_t count = GetPluginCount();
  for (std::uint16_t i = 0; i < count; ++i) {
    TVanePlugin* plugin = GetPlugin(i);
    if (plugin != nullptr) rows_.push_back({plugin, plugin->enabled, plugin->actions});
  }
}

PluginOptionsCell TPluginOptionsModel::Cell(int row, int column) const {
  PluginOptionsCell cell;
  if (row < 0 || row >= RowCount()) return cell;
  const TPluginOptionsListBoxRecord& r = Row(row);
  if (column == kColumnEnabled) return {true, r.enabled != 0, true};
  const std::uint16_t action = ActionOf(column);
  if (action == 0 || (r.plugin->supportedActions & action) == 0) return cell;
  return {true, (r.actions & action) != 0, r.enabled != 0};
}

std::string TPluginOptionsModel::Name(int row) const {
  return row < 0 || row >= RowCount() ? std::string() : std::string(Row(row).plugin->name);
}

bool TPluginOptionsModel::NameGreyed(int row) const {
  return row >= 0 && row < RowCount() && Row(row).enabled == 0 && row != selected_;
}

bool TPluginOptionsModel::Click(int row, int column) {
  if (row < 0 || row >= RowCount()) return false;
  TPluginOptionsListBoxRecord& r = rows_[static_cast<std::size_t>(row)];
  if (column == kColumnEnabled) {
    r.enabled = r.enabled != 0 ? 0 : 1;
    return true;
  }
  const std::uint16_t action = ActionOf(column);
  if (action == 0 || r.enabled == 0 || (r.plugin->supportedActions & action) == 0) return false;
  r.actions ^= action;
  return true;
}

void TPluginOptionsModel::Select(int row) { selected_ = row >= 0 && row < RowCount() ? row : -1; }

bool TPluginOptionsModel::OptionsVisible() const {
  return selected_ >= 0 && (Row(selected_).plugin->caps & PlugInCaps::kOptions) != 0;
}

bool TPluginOptionsModel::OptionsEnabled() const { return OptionsVisible() && Row(selected_).enabled != 0; }

int TPluginOptionsModel::IndexOf(const TVanePlugin* plugin) const {
  const std::uint16_t count = GetPluginCount();
  for (std::uint16_t i = 0; i < count; ++i) {
    if (GetPlugin(i) == plugin) return i;
  }
  return -1;
}

void TPluginOptionsModel::About() {
  if (!AboutEnabled()) return;
  if (const int index = IndexOf(Row(selected_).plugin); index >= 0) {
    SendPluginMessage(static_cast<std::uint16_t>(index), PlugInMsgAbout, nullptr);
  }
}

void TPluginOptionsModel::Options() {
  if (!OptionsEnabled()) return;
  if (const int index = IndexOf(Row(selected_).plugin); index >= 0) {
    SendPluginMessage(static_cast<std::uint16_t>(index), PlugInMsgOptions, nullptr);
  }
}

bool TPluginOptionsModel::Changed() const {
  for (const TPluginOptionsListBoxRecord& r : rows_) {
    if (r.enabled != r.plugin->enabled || r.actions != r.plugin->actions) return true;
  }
  return false;
}

bool TPluginOptionsModel::Ok() {
  const bool changed = Changed();
  for (const TPluginOptionsListBoxRecord& r : rows_) {
    r.plugin->enabled = r.enabled;
    r.plugin->actions = r.actions;
  }
  if (changed) {
    if (TPluginManager* manager = ThePluginManager()) {
      manager->StoreSwitches();
      manager->Document().ClearPluginTextCache();
    }
  }
  return changed;
}

}  // namespace zx
