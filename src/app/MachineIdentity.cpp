/*
 * Gives the machine identity its two network parts: the first adapter's hardware address as
 * hyphen-joined hex, and the external address an echo page reports. QueryExternalIp builds an
 * EchoPageRequest that carries the caller's callback and points its userData at itself, then hands
 * it to the process-wide HTTP client. When the transfer ends, the client calls CompleteEchoPage,
 * which reads the bracketed address from the body. Every path that does not produce an address
 * passes kFallbackExternalIp to the callback instead.
 */
#include "app/MachineIdentity.h"

#include <cstdio>
#include <memory>

#include "net/CurlHttpClient.h"

namespace launcher {
namespace {

// A request that carries its own completion; the client destroys it with its response.
class EchoPageRequest final : public CCurlHttpRequest {
public:
    // Moved in from the caller; CompleteEchoPage calls it, or QueryExternalIp does when the client
    // refuses the request.
    ExternalIpCallback done;
};

void CompleteEchoPage(void* userData, CCurlHttpResponse* response) {
    // QueryExternalIp set userData to the request itself, so this cast finds the callback the
    // request carries.
    auto* request = static_cast<EchoPageRequest*>(userData);
    std::optional<std::string> address;
    // A failed transfer leaves address empty, so the callback gets the fallback.
    if (response->succeeded) {
        address = ReadEchoedAddress(std::string_view(
            reinterpret_cast<const char*>(response->body.data()), response->body.size()));
    }
    request->done(address.value_or(kFallbackExternalIp));
}

}  // namespace

std::string FormatMacAddress(const platform::HardwareAddress& address) {
    std::string text;
    for (uint8_t byte : address) {
        // Four bytes hold two hex digits and the terminator.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        // A separator goes before every byte but the first, so {0x00, 0x1a} gives "00-1a".
        if (!text.empty()) {
            text += '-';
        }
        text += digits;
    }
    return text;
}

std::string FormatMacAddress() {
    // With no adapter, the value-initialised address has every byte zero.
    return FormatMacAddress(platform::FirstHardwareAddress().value_or(platform::HardwareAddress{}));
}

std::optional<std::string> ReadEchoedAddress(std::string_view page) {
    // Each pass looks at one line. For "a\nx [abc] y", the first line has no brackets and is
    // dropped, and the second yields "abc".
    while (!page.empty()) {
        size_t end = page.find('\n');
        std::string_view line = page.substr(0, end);
        size_t open = line.find('[');
        size_t close = line.find(']');
        if (open != std::string_view::npos && close != std::string_view::npos) {
            // "[]" and "]...[" both end the search with nothing; later lines are not tried.
            if (close <= open + 1) {
                return std::nullopt;
            }
            return std::string(line.substr(open + 1, close - open - 1));
        }
        // A last line without '\n' has end == npos, so all of the rest is dropped and the loop
        // ends.
        page.remove_prefix(end == std::string_view::npos ? page.size() : end + 1);
    }
    return std::nullopt;
}

void QueryExternalIp(const std::string& url, ExternalIpCallback done, long timeLimitMs) {
    // An empty URL never reaches the client; a null instance is handled the same way, with the
    // fallback given at once on this thread.
    CCurlHttpClient* client = url.empty() ? nullptr : CCurlHttpClient::GetInstance();
    if (client == nullptr) {
        done(kFallbackExternalIp);
        return;
    }
    auto request = std::make_unique<EchoPageRequest>();
    request->method = HttpMethod::kGet;
    request->url = url;
    request->saveToFile = false;
    // The completion, and so done, runs on the client's transfer thread.
    request->completeOnWorker = true;
    request->transferKind = TransferKind::kShortAnswer;  // one line of text
    request->timeLimitMs = timeLimitMs;
    request->onComplete = &CompleteEchoPage;
    // Lets CompleteEchoPage get back from the plain pointer to this request and its callback.
    request->userData = request.get();
    request->done = std::move(done);
    // Keeps access to the callback after ownership moves into handed, which AddRequest takes by
    // reference.
    EchoPageRequest* kept = request.get();
    std::unique_ptr<CCurlHttpRequest> handed = std::move(request);
    // A nonzero result gives the fallback at once, on the calling thread.
    if (client->AddRequest(handed) != 0) {
        kept->done(kFallbackExternalIp);
    }
}

}  // namespace launcher
