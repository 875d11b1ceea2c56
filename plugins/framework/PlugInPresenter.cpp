#include "plugins/framework/PlugInPresenter.h"

namespace zxp {

namespace {
PlugInPresenter* g_installed = nullptr;
PlugInPresenter* g_default = nullptr;
}  // namespace

PlugInPresenter* SetPlugInPresenter(PlugInPresenter* presenter) {
  PlugInPresenter* previous = g_installed;
  g_installed = presenter;
  return previous;
}

PlugInPresenter* CurrentPlugInPresenter() { return g_installed != nullptr ? g_installed : g_default; }

void SetDefaultPlugInPresenter(PlugInPresenter* presenter) { g_default = presenter; }

}  // namespace zxp
