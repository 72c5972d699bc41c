#pragma once

#include <string>
#include <vector>

namespace launcher::pack {

// keygen -o PREFIX: writes a new Ed25519 key pair, the private key to PREFIX (PKCS#8 PEM,
// readable by its owner only) and the public key to PREFIX.pub as the base64 text of the
// configuration key "updatePublicKey", which is also printed. Existing files are not replaced.
int RunKeygen(const std::vector<std::string>& args);

// sign FILE --key PRIVATE_KEY_FILE: writes FILE.sig, the base64 signature of FILE's bytes that
// the launcher checks before it installs FILE as its new version.
int RunSign(const std::vector<std::string>& args);

}  // namespace launcher::pack
