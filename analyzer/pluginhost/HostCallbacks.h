#pragma once
// The eleven functions the analyzer program exports by name for its plug-ins. A plug-in binds them
// when it is loaded (by name, through the dynamic linker) and calls them from inside its messages
// to log, page and mail its findings, to use the protocol tree and the name table, to send a frame,
// to get a packet's decode text and to keep summary values.
//
// Results: 0 success; 87 for a null pointer, a bad type or a bad length; -1 for not found, not
// available or refused. IsDescendentOfCallback alone answers an index.
//
// Only the host includes this header: plug-ins never reference these symbols directly, so that a
// missing callback shows as a refused load and not as a library that cannot be opened. Every call
// is expected on the user-interface thread.

#include <cstdint>
#include <type_traits>

#include "analyzer/pluginhost/PlugInInterface.h"

extern "C" {

// The index (0-based, a signed 16-bit value widened) of the first entry of `list` that equals the
// id or one of its ancestors, the id first and then its ancestors nearest first, each against the
// whole list. -1 when nothing matches or the id is 0 (a 0 entry matches nothing); 87 for a null
// list or a count of 0.
__attribute__((visibility("default"))) std::int32_t IsDescendentOfCallback(std::uint16_t id, const std::uint16_t* list,
                                                                           std::uint16_t count);
// Writes the text as one line of the notification log, stamped when bit 0 of flags is set.
// 0, -1 when the log is not open, 87 for a null text.
__attribute__((visibility("default"))) std::int32_t LogActionStringCallback(std::uint32_t flags, const char* text);
// Pages the text through the global paging action. 0 when paging is off or the server cannot be
// reached (nothing sent) and when the page was sent; -1 after logging "Failed to page message: "
// and the text; 87 for a null text.
__attribute__((visibility("default"))) std::int32_t PagingActionStringCallback(const char* text);
// Queues one e-mail when Notifications/EmailEnabled is set. 0 either way; 87 when either is null.
__attribute__((visibility("default"))) std::int32_t EMailActionStringCallback(const char* subject, const char* body);
// Writes the address's name, else its display text, into `out` (256 bytes, at most 255 characters
// and a NUL). 0; 87 for a null pointer or a type outside 1-4 (`out` is emptied first when it is
// not null).
__attribute__((visibility("default"))) std::int32_t LookupNameCallback(const void* address, std::uint16_t type, char* out);
// Writes the raw address bytes (at most 6) of the named entry into `out`. 0; -1 when there is no
// such entry (or no name table); 87 for a null pointer or a bad type.
__attribute__((visibility("default"))) std::int32_t LookupEntryCallback(const char* name, std::uint16_t type, void* out);
// Adds or updates a name-table entry. 0; -1 when the table did nothing (or there is none); 87 for
// a null pointer or a bad type.
__attribute__((visibility("default"))) std::int32_t AddNameEntryCallback(const char* name, const void* address,
                                                                         std::uint16_t type, std::int32_t flags);
// Sends the frame once on the capture adapter. 0; -1 without a capture document or send manager
// (or when sending failed); 87 for a null frame or a length of 0.
__attribute__((visibility("default"))) std::int32_t SendPacketCallback(const void* frame, std::uint16_t length);
// Copies the plain decode text of packet `number`, cut to *size - 1 bytes, plus a NUL; *size is
// not changed. 0; -1 when there is no such packet or its text is empty; 87 for a null pointer or
// *size < 1.
__attribute__((visibility("default"))) std::int32_t GetPacketDecodeTextCallback(std::int32_t number, char* buffer,
                                                                                std::int32_t* size);
// Sets (or, for a new name, adds unset with origin 0) the named entry of the current summary
// snapshot; a null value only marks it set. 0 on success (also when the entry was added); -1 when
// the summary statistics are not running; 87 for a null name.
__attribute__((visibility("default"))) std::int32_t SummaryModifyEntryCallback(const char* name, std::uint8_t type,
                                                                               const void* value);
// Copies the named entry's value (4, 8 or 16 bytes by its type: `valueOut` must hold 16 bytes),
// and writes its type and origin through the pointers that are not null. 0; -1 when the summary
// statistics are not running, the name or value pointer is null, or there is no such entry.
__attribute__((visibility("default"))) std::int32_t SummaryGetEntryCallback(const char* name, char* typeOut,
                                                                            void* valueOut, char* flagsOut);

}  // extern "C"

// Each exported function has exactly the type plug-ins bind it as (the program and the plug-in
// load check both define them).
static_assert(std::is_same_v<decltype(&IsDescendentOfCallback), zx::IsDescendentOfCallbackFn>);
static_assert(std::is_same_v<decltype(&LogActionStringCallback), zx::LogActionStringCallbackFn>);
static_assert(std::is_same_v<decltype(&PagingActionStringCallback), zx::PagingActionStringCallbackFn>);
static_assert(std::is_same_v<decltype(&EMailActionStringCallback), zx::EMailActionStringCallbackFn>);
static_assert(std::is_same_v<decltype(&LookupNameCallback), zx::LookupNameCallbackFn>);
static_assert(std::is_same_v<decltype(&LookupEntryCallback), zx::LookupEntryCallbackFn>);
static_assert(std::is_same_v<decltype(&AddNameEntryCallback), zx::AddNameEntryCallbackFn>);
static_assert(std::is_same_v<decltype(&SendPacketCallback), zx::SendPacketCallbackFn>);
static_assert(std::is_same_v<decltype(&GetPacketDecodeTextCallback), zx::GetPacketDecodeTextCallbackFn>);
static_assert(std::is_same_v<decltype(&SummaryModifyEntryCallback), zx::SummaryModifyEntryCallbackFn>);
static_assert(std::is_same_v<decltype(&SummaryGetEntryCallback), zx::SummaryGetEntryCallbackFn>);
