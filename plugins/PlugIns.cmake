# The analysis plug-ins, one line each: its library (built as PLUGINS/<library>.so from the
# folder plugins/<library in lower case>/), and WATCH for the detectors and session watchers
# built on plugins/watchkit.
#
# This is the one list of them: plugins/CMakeLists.txt builds these folders, fuzz/CMakeLists.txt
# makes each one's fuzz target from fuzz/<folder>_frames.cpp, and the plug-ins' benchmark and
# the watchers' traffic test load the libraries it names (zw_plugin_user).
zw_plugin_entry(twinwatch)
zw_plugin_entry(NETWARE)
zw_plugin_entry(IP)
zw_plugin_entry(ATALK)
zw_plugin_entry(CKSM)
zw_plugin_entry(ICMP)
zw_plugin_entry(giantwatch WATCH)
zw_plugin_entry(LAND WATCH)
zw_plugin_entry(floodwatch WATCH)
zw_plugin_entry(hrefwatch WATCH)
zw_plugin_entry(FTP WATCH)
zw_plugin_entry(SMTP WATCH)
zw_plugin_entry(TELNET WATCH)
zw_plugin_entry(NEWS WATCH)
