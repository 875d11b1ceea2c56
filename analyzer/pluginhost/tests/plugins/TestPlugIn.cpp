// A plug-in for the host's tests, written against the raw contract (not the framework), so that
// the host is checked independently of the framework's code. One source makes several plug-ins:
//   ZXTEST_NAME        display name
//   ZXTEST_LOAD_RESULT answer to the load message (0 accepts)
//   ZXTEST_VERSION_OUT the interface version written back at load
//   ZXTEST_FILL_NAME   1: fills the whole name buffer at load, without a NUL
//   ZXTEST_LOAD_FAULT  1: the load message crashes on a bad address; 2: it aborts; 3: it never
//                      returns
//   ZXTEST_TEXT_EVERY  answers the packet-text message for packet numbers that are multiples of it
//                      (0: never); packet 7 gets a text that fills the whole buffer without a NUL
// It writes one line per message it receives, with the block's fields, to the notification log
// through the host's log callback (flags 0: no stamp), "<name> <message> <fields>", so that a test
// sees exactly what reached it and in which order.
//
// Settings (messages 14 and 15): it reads its DWORD "RefuseApply" (non-zero: it refuses the begin
// phase of apply and select) and its text "Greeting" (first with a 1-byte buffer, to see the
// more-data answer); at 15 it writes "Packets" (the packets it was given) and sets the host's own
// "PluginEnabled" to 77, which the host must overwrite afterwards.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

#include "analyzer/pluginhost/PlugInInterface.h"

#ifndef ZXTEST_NAME
#define ZXTEST_NAME "Echo"
#endif
#ifndef ZXTEST_LOAD_RESULT
#define ZXTEST_LOAD_RESULT 0
#endif
#ifndef ZXTEST_VERSION_OUT
#define ZXTEST_VERSION_OUT 2
#endif
#ifndef ZXTEST_FILL_NAME
#define ZXTEST_FILL_NAME 0
#endif
#ifndef ZXTEST_LOAD_FAULT
#define ZXTEST_LOAD_FAULT 0
#endif
#ifndef ZXTEST_TEXT_EVERY
#define ZXTEST_TEXT_EVERY 0
#endif

namespace {

zx::LogActionStringCallbackFn g_log = nullptr;
std::uint32_t g_refuseApply = 0;
std::uint32_t g_packets = 0;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  if (g_log == nullptr) return;
  char line[512];
  int used = std::snprintf(line, sizeof line, "%s ", ZXTEST_NAME);
  if (used < 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + used, sizeof line - static_cast<std::size_t>(used), format, args);
  va_end(args);
  g_log(0, line);
}

bool BindCallbacks() {
  void* program = ::dlopen(nullptr, RTLD_NOW);
  if (program == nullptr) return false;
  bool all = true;
  for (const char* name : zx::kHostCallbackNames)
    if (::dlsym(program, name) == nullptr) all = false;
  void* log = ::dlsym(program, "LogActionStringCallback");
  std::memcpy(&g_log, &log, sizeof log);
  ::dlclose(program);
  return all;
}

std::int32_t OnLoad(zx::PlugInLoadParams* block) {
  if (ZXTEST_LOAD_FAULT == 1) {
    volatile std::uintptr_t unmapped = 16;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
  }
  if (ZXTEST_LOAD_FAULT == 2) std::abort();
  for (volatile bool spin = ZXTEST_LOAD_FAULT == 3; spin;) {
  }
  if (block == nullptr || block->version != 2 || !BindCallbacks()) return -1;
  block->version = ZXTEST_VERSION_OUT;
  std::snprintf(block->name, zx::kPlugInTextSize, "%s", ZXTEST_NAME);
  if (ZXTEST_FILL_NAME != 0) std::memset(block->name, 'N', zx::kPlugInTextSize);
  block->caps = 0x1F;
  block->supportedActions = 0x0F;
  block->defaultActions = 0x03;
  Log("1 reserved=%u zero=%u", block->reserved, block->zero);
  return ZXTEST_LOAD_RESULT;
}

std::int32_t OnText(zx::PlugInTextParams* block) {
  Log("4 n=%d first=%d", block->number, block->text[0]);
  constexpr int every = ZXTEST_TEXT_EVERY;
  if (every == 0 || block->number < 0 || block->number % every != 0) {
    if (every != 0 && block->number == 7) std::memset(block->text, 'x', zx::kPlugInTextSize);
    return 0;
  }
  std::snprintf(block->text, zx::kPlugInTextSize, "%s text %d", ZXTEST_NAME, block->number);
  return 0;
}

std::int32_t OnApplyOrSelect(std::uint16_t message, zx::PlugInApplyParams* block) {
  const int byte59 = block->record != nullptr ? block->record->Data().U8(59).value_or(0) : -1;
  Log("%u phase=%d n=%d a=%u rec=%p b59=%d zero=%u/%u", message, block->phase, block->number, block->actions,
      static_cast<const void*>(block->record), byte59, block->zero1, block->zero2);
  if (block->phase == zx::PlugInPhaseBegin) return g_refuseApply != 0 ? -1 : 0;
  if (block->phase == zx::PlugInPhasePacket) return block->number % 2 == 0 ? 0 : 5;
  return 0;
}

std::int32_t OnReadPrefs(zx::PlugInPrefsParams* block) {
  zx::PlugInSettingsKey* key = block->key;
  std::uint32_t kind = 0, value = 0, size = sizeof value;
  const std::int32_t refuse = key->query(key->context, "RefuseApply", &kind, &value, &size);
  g_refuseApply = refuse == 0 && kind == zx::PlugInValueDword ? value : 0;
  char small[1] = {};
  std::uint32_t smallSize = sizeof small;
  const std::int32_t more = key->query(key->context, "Greeting", &kind, small, &smallSize);
  char greeting[64] = {};
  std::uint32_t greetingSize = sizeof greeting;
  const std::int32_t full = key->query(key->context, "Greeting", &kind, greeting, &greetingSize);
  Log("14 refuse=%d/%u greeting=%d/%u %d/%u/%u '%s'", refuse, g_refuseApply, more, smallSize, full, greetingSize,
      kind, full == 0 ? greeting : "");
  return 0;
}

std::int32_t OnWritePrefs(zx::PlugInPrefsParams* block) {
  zx::PlugInSettingsKey* key = block->key;
  const std::int32_t stored = key->set(key->context, "Packets", zx::PlugInValueDword, &g_packets, sizeof g_packets);
  const std::uint32_t clobber = 77;
  key->set(key->context, "PluginEnabled", zx::PlugInValueDword, &clobber, sizeof clobber);
  const std::int32_t bad = key->set(key->context, "Bad", 2, &clobber, sizeof clobber);
  Log("15 set=%d bad=%d", stored, bad);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t PlugInMain(std::uint16_t message, void* block) {
  switch (message) {
    case zx::PlugInMsgLoad:
      return OnLoad(static_cast<zx::PlugInLoadParams*>(block));
    case zx::PlugInMsgProcessPacket: {
      auto* packet = static_cast<zx::PlugInPacketParams*>(block);
      ++g_packets;
      const int byte59 = packet->record->Data().U8(59).value_or(0);
      Log("3 n=%d a=%u rec=%p b59=%d", packet->number, packet->actions, static_cast<const void*>(packet->record),
          byte59);
      return 0;
    }
    case zx::PlugInMsgGetPacketText:
      return OnText(static_cast<zx::PlugInTextParams*>(block));
    case zx::PlugInMsgApply:
    case zx::PlugInMsgSelect:
      return OnApplyOrSelect(message, static_cast<zx::PlugInApplyParams*>(block));
    case zx::PlugInMsgReadPrefs:
      return OnReadPrefs(static_cast<zx::PlugInPrefsParams*>(block));
    case zx::PlugInMsgWritePrefs:
      return OnWritePrefs(static_cast<zx::PlugInPrefsParams*>(block));
    case zx::PlugInMsgUnload:
      Log("2 block=%p", block);
      g_log = nullptr;
      return 0;
    default:
      Log("%u block=%p", message, block);
      return message == 7 || message == 17 ? -1 : 0;
  }
}
