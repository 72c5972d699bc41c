#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/NetworkAdapter.h"

// What the game movie is told about the machine: the hardware address of its first network
// adapter and its external IP address, as an echo page on the Internet sees it.
namespace launcher {

// The external address whenever the echo page gives none.
inline constexpr char kFallbackExternalIp[] = "127.0.0.1";
// How long the echo page may take, connection included.
inline constexpr long kExternalIpTimeLimitMs = 5000;

// Two lower-case hexadecimal digits per byte, joined by "-": "00-1a-2b-3c-4d-5e".
std::string FormatMacAddress(const platform::HardwareAddress& address);
// The address of the first adapter that has one; all zero when there is none.
std::string FormatMacAddress();

// The address an echo page shows: of the first line that holds both "[" and "]", the text
// between the first "[" and the first "]". Nothing when no line holds both, or when that
// text is empty (a "]" before the "[" included).
std::optional<std::string> ReadEchoedAddress(std::string_view page);

using ExternalIpCallback = std::function<void(std::string address)>;

// Asks the echo page at url for this machine's external address, without waiting for it:
// the process-wide HTTP client fetches the page, and done is called once with the address,
// or with kFallbackExternalIp when the page cannot be fetched within timeLimitMs, does not
// answer with status 200, or shows no address. done runs on the HTTP client's transfer
// thread and must return quickly; it runs at once on the calling thread, with the fallback,
// when url is empty or the client is not running. A client shut down while the page is being
// fetched drops the query without calling done.
void QueryExternalIp(const std::string& url, ExternalIpCallback done,
                     long timeLimitMs = kExternalIpTimeLimitMs);

}  // namespace launcher
