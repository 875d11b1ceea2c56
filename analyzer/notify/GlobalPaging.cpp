#include "analyzer/notify/GlobalPaging.h"

#include <string>

#include "analyzer/base/Prefs.h"

namespace zx {

ActionPage& GlobalPagingAction() {
  static ActionPage action(std::string(), false);
  return action;
}

bool LoadPagingSettings() {
  ActionPage& action = GlobalPagingAction();
  const bool available = action.IsPagingAvailable();
  action.enabled = GetPrefInt(kNotificationsSection, "PagingEnabled", available ? 1 : 0) != 0;
  action.text = GetPrefString(kNotificationsSection, "PageSubscriber", kDefaultPageSubscriber);
  action.pageText.clear();
  return available;
}

}  // namespace zx
