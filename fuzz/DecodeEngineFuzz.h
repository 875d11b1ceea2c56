#pragma once
// The decode engine set up for the fuzz targets that feed it scripts: a program folder and a
// cache folder in the scratch folder, in-memory settings, and messages recorded instead of shown.
// Done once per process.

#include <cstdlib>

#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "fuzz/FuzzSupport.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace zw::fuzz {

inline void SetUpDecodeEngineOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  zw::SetProgramFolder(ScratchFolder() / "program");
  setenv("XDG_CACHE_HOME", (ScratchFolder() / "cache").c_str(), 1);
  zx::SetPrefsStores(zw::SettingsStore::InMemory());
  static zw::RecordingMessageSink sink;
  zx::SetMessageOwner(&sink, "ZX");
}

}  // namespace zw::fuzz
