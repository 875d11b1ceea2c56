#pragma once
// The global paging action: the one page action that serves the plug-ins' pages and the paging
// options. It lives for the whole run, starts with an empty subscriber and disabled, and takes its
// settings from the Notifications section at start-up (LoadPagingSettings, after the plug-ins are
// loaded): PagingEnabled (default: whether the paging server answers) and PageSubscriber (default
// "Network Administrator").
//
// Runs on the user-interface thread.

#include <string_view>

#include "analyzer/notify/Action.h"

namespace zx {

inline constexpr std::string_view kNotificationsSection = "Notifications";

// The process's one global paging action.
ActionPage& GlobalPagingAction();

// Reads the global action's settings: enabled = PagingEnabled with the server's availability as
// the default, subscriber = PageSubscriber, page text emptied. Returns whether the server answered.
bool LoadPagingSettings();

}  // namespace zx
