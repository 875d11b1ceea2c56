# Plug-in libraries and the programs that host them.
#
# A plug-in is a shared library (PLUGINS/<name>.so beside the programs) whose only export is
# PlugInMain; everything else in it is hidden, so that two plug-ins never share a symbol and a
# plug-in never binds to a program's symbol by accident. The host program exports exactly the
# eleven callbacks, which plug-ins look up by name.

set(ZW_PLUGIN_MAP "${CMAKE_CURRENT_LIST_DIR}/plugin.map")
set(ZW_HOST_CALLBACKS_LIST "${CMAKE_CURRENT_LIST_DIR}/../analyzer/pluginhost/HostCallbacks.list")
cmake_path(NORMAL_PATH ZW_HOST_CALLBACKS_LIST)
set(ZW_HOST_CALLBACK_NAMES
    IsDescendentOfCallback LogActionStringCallback PagingActionStringCallback EMailActionStringCallback
    LookupNameCallback LookupEntryCallback AddNameEntryCallback SendPacketCallback
    GetPacketDecodeTextCallback SummaryModifyEntryCallback SummaryGetEntryCallback)

# The list of plug-ins (plugins/PlugIns.cmake): ZW_PLUGINS holds every plug-in's library name in
# build order, ZW_WATCH_PLUGINS those of the detectors and session watchers.
set(ZW_PLUGINS)
set(ZW_WATCH_PLUGINS)
macro(zw_plugin_entry library)
  list(APPEND ZW_PLUGINS ${library})
  if("${ARGN}" STREQUAL "WATCH")
    list(APPEND ZW_WATCH_PLUGINS ${library})
  endif()
endmacro()
include("${CMAKE_CURRENT_LIST_DIR}/../plugins/PlugIns.cmake")

# Compile settings all plug-in code shares: position-independent, hidden symbols.
function(zw_plugin_code target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                             CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  zw_set_warnings(${target})
endfunction()

# zw_plugin(<name> [OUTPUT_DIR dir] [SOURCES ...] [DEFINITIONS ...] [LIBS ...] [NO_FRAMEWORK])
# Declares plug-in <name>:
#  - zwp_<name>: an OBJECT library of the plug-in's code (the top-level *.cpp of the calling
#    folder, or SOURCES; with ZW_BUILD_UI also ui/*.cpp and Qt Widgets), which its tests link
#    together with zw_plugin_framework;
#  - <name>: the MODULE library <name>.so in OUTPUT_DIR (default ${ZW_PROGRAM_DIR}/PLUGINS),
#    exporting only PlugInMain, with every symbol resolved at link time.
# NO_FRAMEWORK leaves the framework out (a plug-in that implements PlugInMain itself).
function(zw_plugin name)
  cmake_parse_arguments(ARG "NO_FRAMEWORK" "OUTPUT_DIR" "SOURCES;DEFINITIONS;LIBS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  set(libs ${ARG_LIBS})
  if(ZW_BUILD_UI AND NOT ARG_SOURCES)
    file(GLOB ui_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp")
    if(ui_sources)
      list(APPEND sources ${ui_sources})
      list(APPEND libs Qt6::Widgets)
    endif()
  endif()
  if(NOT sources)
    message(STATUS "${name}: no sources yet")
    return()
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR "${ZW_PROGRAM_DIR}/PLUGINS")
  endif()

  add_library(zwp_${name} OBJECT ${sources})
  zw_plugin_code(zwp_${name})
  if(ARG_DEFINITIONS)
    target_compile_definitions(zwp_${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(NOT ARG_NO_FRAMEWORK)
    # For the framework's headers; its objects are linked into the module below.
    list(APPEND libs zw_plugin_framework)
  endif()
  target_link_libraries(zwp_${name} PUBLIC ${libs})

  add_library(${name} MODULE)
  target_link_libraries(${name} PRIVATE zwp_${name})
  if(NOT ARG_NO_FRAMEWORK)
    target_link_libraries(${name} PRIVATE zw_plugin_framework)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
                                           LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}"
                                           LINK_DEPENDS "${ZW_PLUGIN_MAP}")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${ZW_PLUGIN_MAP}")
  # Every symbol resolved at link time; clang's sanitizer runtimes live in the executable only,
  # so a sanitized or fuzzing clang build leaves their symbols to the program.
  if(NOT ((ZW_SANITIZE OR ZW_FUZZ OR ZW_TSAN) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# zw_plugin_tests(<plug-in>): the tests of a plug-in declared with zw_plugin() in the calling
# folder, each executable named after the plug-in in lower case (<prefix>):
#  - <prefix>_tests from tests/: the plug-in over a fake host, with frames classified by the real
#    protocol tree (plugins/testing/);
#  - <prefix>_ui_tests from ui/tests/: its Qt dialogs, offscreen;
#  - <prefix>_traffic_tests from tests/traffic/: the built library loaded by the real plug-in
#    manager and fed traffic captured between test hosts (the executable is a plug-in host).
function(zw_plugin_tests plugin)
  if(NOT TARGET zwp_${plugin})
    return()
  endif()
  string(TOLOWER ${plugin} prefix)
  zw_tests(${prefix}_tests LIBS zwp_${plugin} zw_plugin_framework zw_base)
  if(ZW_BUILD_UI AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/ui/tests")
    zw_tests(${prefix}_ui_tests DIR "${CMAKE_CURRENT_SOURCE_DIR}/ui/tests" LIBS zwp_${plugin} zw_plugin_framework Qt6::Test)
  endif()
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests/traffic")
    zw_tests(${prefix}_traffic_tests DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests/traffic" LIBS zw_pluginhost)
    if(TARGET ${prefix}_traffic_tests)
      zw_plugin_user(${prefix}_traffic_tests PLUGINS ${plugin})
    endif()
  endif()
endfunction()

# zw_plugin_user(<target> PLUGINS <library>...)
# Makes executable <target> a plug-in host (zw_plugin_host) that loads the built plug-ins named:
# it is built after them and knows ZW_PLUGINS_DIR (the program's PLUGINS folder, where they are),
# ZW_TEST_PLUGIN_DIR (the host's test plug-ins) and ZW_PLUGIN_LIBRARIES (their library names, as
# the items of a C++ initializer list).
function(zw_plugin_user target)
  cmake_parse_arguments(ARG "" "" "PLUGINS" ${ARGN})
  zw_plugin_host(${target})
  set(names)
  foreach(plugin IN LISTS ARG_PLUGINS)
    add_dependencies(${target} ${plugin})
    list(APPEND names "\"${plugin}\"")
  endforeach()
  list(JOIN names "," names)
  target_compile_definitions(${target} PRIVATE ZW_PLUGINS_DIR="${ZW_PROGRAM_DIR}/PLUGINS"
                                               ZW_TEST_PLUGIN_DIR="${CMAKE_BINARY_DIR}/testplugins"
                                               "ZW_PLUGIN_LIBRARIES=${names}")
endfunction()

# zw_plugin_host(<target>)
# Makes executable <target> a plug-in host: it exports the eleven callbacks (and nothing else of
# its own) and pulls their definitions out of the static plug-in host library.
function(zw_plugin_host target)
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${ZW_HOST_CALLBACKS_LIST}")
  foreach(callback IN LISTS ZW_HOST_CALLBACK_NAMES)
    target_link_options(${target} PRIVATE "LINKER:-u,${callback}")
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ZW_HOST_CALLBACKS_LIST}")
endfunction()
