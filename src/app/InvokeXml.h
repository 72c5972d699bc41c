#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The invoke XML texts that the game movie and the launcher exchange through the movie
// player's external interface. Both directions carry only string arguments.
//
// The movie calls the launcher by the function name "JsCallClient":
//
//   <invoke name="JsCallClient" returntype="xml"><arguments><string>6</string>
//   <string>Server 3</string></arguments></invoke>
//
// The launcher calls the movie's "_InitGameParams" once with the flash variables, and its
// "ClientCallJs" for every page event: the event number, then the event's values.
namespace launcher {

// A request text of this many bytes or more is ignored.
inline constexpr size_t kMaxPageRequestBytes = 1024;
// Values read from one request, the command number included; later ones are dropped.
inline constexpr size_t kMaxPageCallValues = 8;
// The data of a page event are cut to this many bytes before they are split into values.
inline constexpr size_t kMaxPageEventDataBytes = 63;
// Values a page event carries after its number; later ones are dropped.
inline constexpr size_t kMaxPageEventValues = 8;

// Page events, the first value of a "ClientCallJs" call.
inline constexpr int kPageEventCloseRequest = 1;
inline constexpr int kPageEventRightButtonDown = 2;
inline constexpr int kPageEventRightButtonUp = 3;
inline constexpr int kPageEventMachineIdentity = 5;
inline constexpr int kPageEventFunctionKey = 6;

// The string values of a "JsCallClient" request, in order: the first element named "invoke",
// whose "name" is exactly "JsCallClient", its first "arguments" child, and in it each "string"
// element whose first child is text (an empty string takes no position; numbers, booleans and
// other kinds of argument are not read), at most kMaxPageCallValues. Nothing when the request
// is kMaxPageRequestBytes long or longer, is no XML, misses one of these parts or carries no
// string value. Entities are decoded.
std::optional<std::vector<std::string>> ParsePageRequest(std::string_view request);

// A call in the external interface's invoke XML: the function's name and its string arguments.
struct InvokeCall {
    std::string name;
    std::vector<std::string> values;
};

// The name of the first "invoke" element and the text of each "string" element of its first
// "arguments" child, in order (an empty one gives an empty value; other kinds of argument are
// not read). Nothing when the text is no XML or misses the element, its name or its arguments.
std::optional<InvokeCall> ParseInvoke(std::string_view text);

// The page command number of a value, read like atoi (leading white space and a sign, up to
// the first non-digit, no digits: 0); numbers beyond int are clamped.
int ReadPageNumber(std::string_view value);

// A call of the movie's function with string arguments, escaped so that the movie sees each
// value unchanged.
std::string BuildInvoke(std::string_view function, const std::vector<std::string>& values);
// The call of the movie's "_InitGameParams" with the flash variables as its one value.
std::string BuildInitGameParams(std::string_view flashVars);

// The call of the movie's "ClientCallJs" with the event number and the values, as given.
std::string BuildClientCall(int event, const std::vector<std::string>& values);

// The call for a page event whose data are formatted as one text: the text is cut to
// kMaxPageEventDataBytes (never inside a UTF-8 character) and split at every comma; empty
// pieces are dropped and at most kMaxPageEventValues are kept. Empty data give no values.
std::string BuildPageEvent(int event, std::string_view data);

// Page event 1: the user asked to close the window while the page handles keys.
std::string BuildCloseRequestEvent();
// Page event 2 (pressed) or 3 (released) with the cursor's screen position; nothing when y
// is negative.
std::optional<std::string> BuildRightButtonEvent(bool pressed, int x, int y);
// Page event 5: the machine identity.
std::string BuildMachineIdentityEvent(std::string_view macAddress, std::string_view externalIp,
                                      std::string_view from);
// Page event 6: a function key, F1 = 0 .. F12 = 11.
std::string BuildFunctionKeyEvent(int keyIndex);

}  // namespace launcher
