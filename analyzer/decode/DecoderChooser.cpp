#include "analyzer/decode/DecoderChooser.h"

namespace zx {

namespace {
DecoderChooser* g_chooser = nullptr;
}  // namespace

void SetDecoderChooser(DecoderChooser* chooser) { g_chooser = chooser; }
DecoderChooser* CurrentDecoderChooser() { return g_chooser; }

}  // namespace zx
