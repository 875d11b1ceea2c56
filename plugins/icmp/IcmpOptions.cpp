#include "plugins/icmp/IcmpOptions.h"

namespace zxp {

namespace {
IcmpDialogRunner g_runner = nullptr;
}

void SetIcmpDialogRunner(IcmpDialogRunner runner) { g_runner = runner; }
IcmpDialogRunner CurrentIcmpDialogRunner() { return g_runner; }

}  // namespace zxp
