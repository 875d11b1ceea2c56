# Helpers to declare analysis plug-ins (shared modules loaded by the analyzer) and the programs
# that host them.
