#include "analyzer/pluginhost/PluginHostServices.h"

#include "analyzer/pluginhost/PlugInInterface.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/base/Edition.h"
#include "analyzer/stats/SummaryStats.h"

namespace zx {

namespace {
PluginNameTable* g_nameTable = nullptr;
PluginSummarySource* g_summarySource = nullptr;
}  // namespace

void SetPluginNameTable(PluginNameTable* table) { g_nameTable = table; }
PluginNameTable* CurrentPluginNameTable() { return g_nameTable; }

void SetPluginSummarySource(PluginSummarySource* source) { g_summarySource = source; }
PluginSummarySource* CurrentPluginSummarySource() { return g_summarySource; }
TSummarySnapshot* CurrentPluginSummarySnapshot() {
  return g_summarySource == nullptr ? nullptr : g_summarySource->CurrentSnapshot();
}

TSummarySnapshot* SummaryStatsPluginSource::CurrentSnapshot() { return GetSummarySnapshot(0); }

std::size_t PluginAddressSize(std::uint16_t type) {
  switch (type) {
    case PlugInAddressType::kPhysical: return 6;
    case PlugInAddressType::kAppleTalk: return 3;
    case PlugInAddressType::kIp: return 4;
    case PlugInAddressType::kDecnet: return 2;
    default: return 0;
  }
}

std::optional<MediaSpecKind> PluginAddressKind(std::uint16_t type) {
  switch (type) {
    case PlugInAddressType::kPhysical: return CurrentFrameRules().physicalKind;
    case PlugInAddressType::kAppleTalk: return kMediaATAddr;
    case PlugInAddressType::kIp: return kMediaIPAddr;
    case PlugInAddressType::kDecnet: return kMediaDECAddr;
    default: return std::nullopt;
  }
}

}  // namespace zx
