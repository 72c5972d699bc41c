// Signing launcher updates: the key pair and the signature files the launcher checks.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "Commands.h"
#include "Options.h"
#include "SignCommands.h"
#include "config/PackagedLauncher.h"
#include "support/Unicode.h"
#include "update/Signature.h"
#include "update/WriteWholeFile.h"

namespace launcher::pack {
namespace {

namespace fs = std::filesystem;

// Printed on stdout for --help, and on stderr when -o is missing or a positional argument is
// given.
constexpr const char* kKeygenUsage =
    R"(Usage: launcher-pack keygen -o PREFIX
Write a new Ed25519 key pair for signing launcher updates: the private key to PREFIX
(PEM, readable by its owner only; keep it off the update server) and the public key to
PREFIX.pub. The public key is printed; put it into cg.txt as updatePublicKey.
)";

// Printed on stdout for --help, and on stderr unless both --key and exactly one FILE are given.
constexpr const char* kSignUsage =
    R"(Usage: launcher-pack sign FILE --key PRIVATE_KEY_FILE
Write FILE.sig, the signature of FILE made with the private key from keygen. Publish it
beside FILE on the update server; a launcher with updatePublicKey installs FILE only
when the signature verifies. FILE must be a packaged launcher that inspect accepts:
anything else is refused, since the launcher would not start after installing it.
)";

// Returns the file's bytes, or nothing when the path is a folder, cannot be opened, or the read
// fails. An empty file gives an empty string, not nothing.
std::optional<std::string> ReadWholeFile(const fs::path& path) {
    std::error_code error;
    // A folder is refused before it is opened, so it never reads as a file. When its status cannot
    // be read, the error is ignored and the open decides.
    if (fs::is_directory(path, error)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is the normal way out of the read, so only badbit marks a
    // failed read.
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// Creates path for its owner alone before any secret goes into it.
bool WritePrivateFile(const fs::path& path, const std::string& text) {
    // Opening the stream creates the file, and the permissions are narrowed right after that,
    // before any text is written into it. A failure to set them counts as a failed write.
    std::ofstream file(path, std::ios::binary);
    std::error_code error;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, error);
    if (!file || error) {
        return false;
    }
    file << text;
    // Closing flushes the text, and a failed flush shows up in fail().
    file.close();
    return !file.fail();
}

}  // namespace

// Refuses to run when either output path already exists, then makes the pair. It writes the
// private key, then the public key line, and finally prints that same line.
int RunKeygen(const std::vector<std::string>& args) {
    bool helpWanted = false;
    auto options = ParseOptions("keygen", args, {"-o"}, &helpWanted);
    if (!options) {
        return kExitUsage;
    }
    if (helpWanted) {
        std::fputs(kKeygenUsage, stdout);
        return kExitOk;
    }
    if (!options->Has("-o") || !options->positional.empty()) {
        std::fputs(kKeygenUsage, stderr);
        return kExitUsage;
    }
    const fs::path privatePath = PathFromUtf8(options->Get("-o"));
    fs::path publicPath = privatePath;
    publicPath += ".pub";
    // Both paths are checked before any key is made. symlink_status makes a link count as existing
    // even when its target is gone.
    for (const fs::path& path : {privatePath, publicPath}) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(path, error))) {
            return Fail(kExitRefused, "keygen: " + path.string() + " exists; not replacing a key");
        }
    }
    auto pair = GenerateSigningKeyPair();
    if (!pair) {
        return Fail(kExitRefused, "keygen: the crypto library could not make a key pair");
    }
    if (!WritePrivateFile(privatePath, pair->privateKeyPem)) {
        return Fail(kExitRefused, "keygen: cannot write " + privatePath.string());
    }
    // The public key file and the printed text are the same base64 line, ending in a newline.
    const std::string publicText = pair->publicKeyBase64 + "\n";
    if (!WriteWholeFile(publicPath, publicText.data(), publicText.size())) {
        return Fail(kExitRefused, "keygen: cannot write " + publicPath.string());
    }
    std::fputs(publicText.c_str(), stdout);
    return kExitOk;
}

// Reads the key and FILE, refuses FILE unless it passes the same launcher checks as inspect, signs
// FILE's bytes, and writes the base64 signature and a newline to FILE.sig.
int RunSign(const std::vector<std::string>& args) {
    bool helpWanted = false;
    auto options = ParseOptions("sign", args, {"--key"}, &helpWanted);
    if (!options) {
        return kExitUsage;
    }
    if (helpWanted) {
        std::fputs(kSignUsage, stdout);
        return kExitOk;
    }
    if (!options->Has("--key") || options->positional.size() != 1) {
        std::fputs(kSignUsage, stderr);
        return kExitUsage;
    }
    const fs::path filePath = PathFromUtf8(options->positional[0]);
    const fs::path keyPath = PathFromUtf8(options->Get("--key"));
    // The key is read first, so an unreadable key is reported even when FILE is unreadable too.
    auto key = ReadWholeFile(keyPath);
    if (!key) {
        return Fail(kExitRefused, "sign: cannot read the key " + keyPath.string());
    }
    auto data = ReadWholeFile(filePath);
    if (!data) {
        return Fail(kExitRefused, "sign: cannot read " + filePath.string());
    }
    // A signature makes the launcher install the file, so only a launcher that would start
    // gets one: the same checks as inspect.
    if (auto refused = WhyLauncherWouldNotServe(
            {reinterpret_cast<const unsigned char*>(data->data()), data->size()})) {
        return Fail(kExitRefused,
                    "sign: " + filePath.string() +
                        " is not a launcher that would serve a game, not signed: " + *refused);
    }
    // FILE has already passed its checks by now, so a failure here is reported as a problem with
    // the key.
    auto signature = SignData(*key, *data);
    if (!signature) {
        return Fail(kExitRefused,
                    "sign: " + keyPath.string() + " is not an unencrypted Ed25519 private key");
    }
    // ".sig" is appended to the whole file name, so launcher.exe gets launcher.exe.sig beside it.
    fs::path signaturePath = filePath;
    signaturePath += ".sig";
    const std::string signatureText = *signature + "\n";
    if (!WriteWholeFile(signaturePath, signatureText.data(), signatureText.size())) {
        return Fail(kExitRefused, "sign: cannot write " + signaturePath.string());
    }
    // On success only the signature's path is printed on stdout.
    std::printf("%s\n", signaturePath.string().c_str());
    return kExitOk;
}

}  // namespace launcher::pack
