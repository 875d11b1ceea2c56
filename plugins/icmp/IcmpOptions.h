#pragma once
// The ICMP plug-in's options dialog without its widgets: the check "Don't log ping (echo)
// packets", set when pings are not logged. OK hands the opposite of the check to the plug-in as
// LogPings; Cancel changes nothing. The Qt dialog mirrors this model.

namespace zxp {

struct IcmpOptions {
  explicit IcmpOptions(bool logPings) : dontLogPings(!logPings) {}
  bool LogPings() const { return !dontLogPings; }

  // Check 1000 "Don't log ping (echo) packets".
  bool dontLogPings;
};

// Runs the options dialog modally over the model; true when the user chose OK. Null (the default
// without a user interface) shows nothing.
using IcmpDialogRunner = bool (*)(IcmpOptions& options);
void SetIcmpDialogRunner(IcmpDialogRunner runner);
IcmpDialogRunner CurrentIcmpDialogRunner();

}  // namespace zxp
