/*
 * Drives the launcher's self-update. CheckVersion asks once for the version file, and OnResponse
 * routes each answer by its request kind. A newer version leads to a request for the executable,
 * conditional when the same version was refused before, plus a signature request when signatures
 * are required. The two answers are gathered under mutex, and TakeCompleteDownload hands them to
 * Install exactly once. Install verifies the signature, checks that the new launcher would start,
 * writes the executable and the update script, and calls onUpdateReady. Every refusal writes a
 * record file beside the resource directory, and ConditionAgainstRefused turns that record into a
 * header.
 */
#include "update/SelfUpdater.h"

#include <algorithm>
#include <utility>

#include "config/LauncherConfig.h"
#include "config/PackagedLauncher.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/Unicode.h"
#include "update/Signature.h"
#include "update/UpdateScript.h"
#include "update/WriteWholeFile.h"

namespace launcher {
namespace {

// Compared to a server's start without regard to case, and prefixed as written when missing.
constexpr std::string_view kScheme = "http://";
constexpr int kStatusOk = 200;
constexpr int kStatusNotModified = 304;
// The record of a refused launcher is a few short lines.
constexpr size_t kMaxRefusedRecordBytes = 1024;

// A validator as it may go into a header line and the record: printable ASCII only.
std::string Printable(const std::string& value) {
    // Any byte outside 0x20 to 0x7E empties the whole value. A tag containing a line end therefore
    // can neither add a header line nor break a record line.
    const bool printable =
        std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    return printable ? value : std::string();
}

// The value of "name=" in the record's lines; empty when missing.
std::string RecordValue(std::string_view record, std::string_view name) {
    // The first line starting with exactly name and "=" wins, so "versionX=3" does not match
    // "version".
    for (size_t start = 0; start < record.size();) {
        size_t end = record.find('\n', start);
        if (end == std::string_view::npos) {
            end = record.size();
        }
        const std::string_view line = record.substr(start, end - start);
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=') {
            return std::string(line.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return {};
}

bool StartsWithSchemeIgnoringCase(std::string_view server) {
    if (server.size() < kScheme.size()) {
        return false;
    }
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = server[i];
        // Only ASCII letters are folded to lower case.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kScheme[i]) {
            return false;
        }
    }
    return true;
}

// The text after the last "/" or backslash.
std::string_view LastComponent(std::string_view url) {
    size_t slash = url.find_last_of("/\\");
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

}  // namespace

SelfUpdater::SelfUpdater(SelfUpdaterSettings settings, SubmitFunction submit,
                         UpdateReadyFunction onUpdateReady)
    : settings(std::move(settings)),
      submit(std::move(submit)),
      onUpdateReady(std::move(onUpdateReady)) {}

void SelfUpdater::CheckVersion() {
    {
        std::lock_guard guard(mutex);
        // The flag is set under the lock and submit runs outside it, so concurrent calls send one
        // request.
        if (versionRequested) {
            return;
        }
        versionRequested = true;
    }
    submit(RequestKind::VersionFile,
           BuildServerUrl(settings.server, settings.port, settings.versionUrl), {});
}

void SelfUpdater::OnResponse(RequestKind kind, int statusCode, const char* body, size_t length,
                             const Validators& validators) {
    // A zero length gives an empty view without touching body. Kinds other than the three
    // self-update kinds are ignored.
    std::string_view bytes = length > 0 ? std::string_view(body, length) : std::string_view();
    switch (kind) {
        case RequestKind::VersionFile:
            OnVersionFile(statusCode, bytes);
            break;
        case RequestKind::NewLauncher:
            OnNewLauncher(statusCode, bytes, validators);
            break;
        case RequestKind::LauncherSignature:
            OnSignature(statusCode, bytes);
            break;
        default:
            break;
    }
}

std::string SelfUpdater::BuildServerUrl(std::string_view server, int port, std::string_view path) {
    if (server.empty()) {
        return {};
    }
    std::string url = StartsWithSchemeIgnoringCase(server) ? "" : std::string(kScheme);
    url += server;
    url += ':';
    url += std::to_string(port);
    url += path;
    return url;
}

// The text before the first dot is read as major, and the text between the first and second dot as
// minor, each with ReadDecimal. "2.15.3" gives 2 and 15; with no dot, minor keeps its default.
Version SelfUpdater::ParseVersion(std::string_view text) {
    size_t firstDot = text.find('.');
    Version version;
    version.major = ReadDecimal(text.substr(0, firstDot));
    if (firstDot != std::string_view::npos) {
        std::string_view rest = text.substr(firstDot + 1);
        version.minor = ReadDecimal(rest.substr(0, rest.find('.')));
    }
    return version;
}

void SelfUpdater::OnVersionFile(int statusCode, std::string_view body) {
    std::string version;
    {
        std::lock_guard guard(mutex);
        // Only the first answer to a request that was actually sent is used.
        if (!versionRequested || versionAnswered) {
            return;
        }
        versionAnswered = true;
        // Any answer counts, whatever its status: an error page reads as version 0.0.
        if (statusCode == 0 || ParseVersion(body) <= ParseVersion(settings.version)) {
            return;
        }
        downloadRequested = true;
        const Version offered = ParseVersion(body);
        // Stored in normalised form, so "2.015" and "2.15" are recorded and compared as the same
        // version.
        offeredVersion = std::to_string(offered.major) + "." + std::to_string(offered.minor);
        version = offeredVersion;
    }
    // Read outside the lock because it reads a file.
    const std::string condition = ConditionAgainstRefused(version);
    // A launcher refused before is asked for only if the server has another one now.
    submit(RequestKind::NewLauncher,
           BuildServerUrl(settings.server, settings.port, settings.exeUrl), condition);
    if (SignatureRequired()) {
        // The signature lives at the executable's URL plus ".sig", and both requests are in flight
        // at once.
        submit(RequestKind::LauncherSignature,
               BuildServerUrl(settings.server, settings.port, settings.exeUrl + ".sig"), {});
    }
}

void SelfUpdater::OnNewLauncher(int statusCode, std::string_view body,
                                const Validators& validators) {
    // 304 answers the condition from ConditionAgainstRefused: the server still offers the refused
    // launcher, so the update ends with nothing fetched.
    if (statusCode == kStatusNotModified) {
        std::string version;
        {
            std::lock_guard guard(mutex);
            if (!downloadRequested || finished || executable) {
                return;
            }
            finished = true;
            version = offeredVersion;
        }
        ostlib::Log(ostlib::LogLevel::kInfo,
                    "self-update: the launcher offered (version {}) is the one refused before; "
                    "it is not fetched again",
                    version);
        return;
    }
    // The cheap checks come first; the skin is opened only once the signature is checked.
    const std::optional<std::string> refusal = statusCode != kStatusOk
                                                   ? "HTTP status " + std::to_string(statusCode)
                                                   : platform::WhyNotNativeExecutable(body);
    const bool acceptable = !refusal;
    std::optional<Download> complete;
    {
        std::lock_guard guard(mutex);
        if (!downloadRequested || finished || executable) {
            return;
        }
        // Saved before the decision, so RememberRefused can write them to the record.
        offeredValidators = {Printable(validators.entityTag), Printable(validators.lastModified)};
        if (acceptable) {
            executable.emplace(body);
            // Installs only once the signature has arrived too, or when none is needed; otherwise
            // the signature's answer completes it.
            complete = TakeCompleteDownload();
        } else {
            finished = true;
        }
    }
    if (!acceptable) {
        ostlib::Log(ostlib::LogLevel::kError,
                    "self-update: refused the new launcher ({} bytes): {}",
                    static_cast<long long>(body.size()), refusal->c_str());
        // A file that is there but no launcher; an error status says nothing of the file.
        if (statusCode == kStatusOk) {
            // Only a 200 answer is recorded, so an error status does not block a later attempt.
            RememberRefused();
        }
    } else if (complete) {
        Install(*complete);
    }
}

void SelfUpdater::OnSignature(int statusCode, std::string_view body) {
    const bool acceptable = statusCode == kStatusOk;
    std::optional<Download> complete;
    {
        std::lock_guard guard(mutex);
        // Returns when signatures are not required, when a signature is already held, or when the
        // update has ended.
        if (!downloadRequested || !SignatureRequired() || finished || signature) {
            return;
        }
        if (acceptable) {
            signature.emplace(body);
            complete = TakeCompleteDownload();
        } else {
            // A missing signature ends this update without a refusal record, so the next run tries
            // again.
            finished = true;
        }
    }
    if (!acceptable) {
        ostlib::Log(ostlib::LogLevel::kError,
                    "self-update: no signature for the new launcher (status {})", statusCode);
    } else if (complete) {
        Install(*complete);
    }
}

// The caller holds mutex. Setting finished makes the second of the two answers find nothing to
// install, and the executable is moved out rather than copied.
std::optional<SelfUpdater::Download> SelfUpdater::TakeCompleteDownload() {
    if (!executable || (SignatureRequired() && !signature)) {
        return std::nullopt;
    }
    finished = true;
    return Download{std::move(*executable), signature.value_or(std::string())};
}

void SelfUpdater::Install(const Download& download) {
    // Each refusal below writes the record, so the same file is not downloaded again.
    if (SignatureRequired() &&
        !VerifySignature(settings.updatePublicKey, download.executable, download.signature)) {
        ostlib::Log(ostlib::LogLevel::kError,
                    "self-update: the new launcher's signature does not verify");
        RememberRefused();
        return;
    }
    // Installed, a launcher that cannot open its skin or load its configuration would stop at
    // every start from then on, with no way left to update it again.
    if (auto refused = WhyLauncherWouldNotStart(
            {reinterpret_cast<const unsigned char*>(download.executable.data()),
             download.executable.size()})) {
        ostlib::Log(ostlib::LogLevel::kError,
                    "self-update: refused the new launcher, it would not start: {}",
                    refused->c_str());
        RememberRefused();
        return;
    }
    std::error_code ignored;
    // An accepted launcher clears any earlier refusal; a missing record is not an error.
    std::filesystem::remove(RefusedRecordPath(settings.resourceDirectory), ignored);
    // A tick of 123456 and exeUrl "/bin/launcher" give "123456launcher", so each download gets a
    // new name.
    std::string downloadName = std::to_string(static_cast<long long>(ostlib::GetTick64()));
    downloadName += LastComponent(settings.exeUrl);
    const std::filesystem::path downloadFileName = PathFromUtf8(downloadName);
    const std::filesystem::path downloadPath = settings.resourceDirectory / downloadFileName;
    if (!WriteWholeFile(downloadPath, download.executable.data(), download.executable.size())) {
        ostlib::Log(ostlib::LogLevel::kError, "self-update: cannot write {}",
                    PathToUtf8(downloadPath).c_str());
        return;
    }
    const platform::ScriptKind kind = platform::NativeScriptKind();
    const std::string script = BuildUpdateScript(kind, settings.resourceDirectory, downloadFileName,
                                                 settings.launcherPath, settings.restartArguments);
    const std::filesystem::path scriptPath = settings.resourceDirectory / UpdateScriptName(kind);
    // The script is written only after the executable, so it always names a file that exists.
    if (!WriteWholeFile(scriptPath, script.data(), script.size())) {
        ostlib::Log(ostlib::LogLevel::kError, "self-update: cannot write {}",
                    PathToUtf8(scriptPath).c_str());
        return;
    }
    // Called only once both files are written; every failure before it returns after logging.
    onUpdateReady(scriptPath);
}

std::filesystem::path SelfUpdater::RefusedRecordPath(
    const std::filesystem::path& resourceDirectory) {
    std::filesystem::path folder = resourceDirectory;
    // For "/games/res/" the trailing separator leaves no filename, so the record becomes
    // "/games/res.refused-launcher", beside the folder rather than inside it.
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    folder += ".refused-launcher";
    return folder;
}

void SelfUpdater::RememberRefused() {
    std::string record;
    {
        std::lock_guard guard(mutex);
        // Copied under the lock, so the file is written from a consistent snapshot.
        record = "version=" + offeredVersion + "\netag=" + offeredValidators.entityTag +
                 "\nlastModified=" + offeredValidators.lastModified + "\n";
    }
    const std::filesystem::path path = RefusedRecordPath(settings.resourceDirectory);
    if (!WriteWholeFile(path, record.data(), record.size())) {
        ostlib::Log(ostlib::LogLevel::kError, "self-update: cannot write {}",
                    PathToUtf8(path).c_str());
    }
}

std::string SelfUpdater::ConditionAgainstRefused(const std::string& version) const {
    const std::optional<std::string> record = platform::ReadSmallFile(
        RefusedRecordPath(settings.resourceDirectory), kMaxRefusedRecordBytes);
    // A record applies only to the same offered version, so a newer version is fetched
    // unconditionally.
    if (!record || RecordValue(*record, "version") != version) {
        return {};
    }
    // An entity tag is preferred; the date is used only when the record has no printable tag.
    if (const std::string tag = Printable(RecordValue(*record, "etag")); !tag.empty()) {
        return "If-None-Match: " + tag;
    }
    if (const std::string date = Printable(RecordValue(*record, "lastModified")); !date.empty()) {
        return "If-Modified-Since: " + date;
    }
    return {};
}

SelfUpdaterSettings SelfUpdaterSettings::From(const LauncherConfig& config,
                                              std::filesystem::path resourceDirectory,
                                              std::filesystem::path launcherPath) {
    // Positional: the order must match the fields of SelfUpdaterSettings, and the last one starts
    // empty.
    return {config.server,
            config.port,
            config.versionUrl,
            config.exeUrl,
            config.version,
            config.updatePublicKey,
            std::move(resourceDirectory),
            std::move(launcherPath),
            {}};
}

}  // namespace launcher
