#pragma once
// The beep of the decode scripts' debug operation. The program installs the platform's beep;
// without one installed the beep is silent (tests, tools, headless runs).
#include <functional>

namespace zx {

// Installs the beep (an empty function: silent again).
void SetDecodeBeep(std::function<void()> beep);
// Sounds the installed beep, if any.
void DecodeBeep();

}  // namespace zx
