// A shared library with the plug-in suffix but without the entry point: the host skips it.

extern "C" __attribute__((visibility("default"))) int NotThePlugInEntry(int value) { return value + 1; }
