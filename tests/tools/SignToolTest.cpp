#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Programs.h"
#include "common/TestFiles.h"
#include "update/Signature.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a command line through the shell, capturing its output in files of dir.
Outcome RunShell(const TempDir& dir, const std::string& commandLine) {
    const fs::path out = dir / "stdout";
    const fs::path err = dir / "stderr";
    const std::string command =
        commandLine + " >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
    int status = std::system(command.c_str());
    Outcome outcome;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return outcome;
}

Outcome RunTool(const TempDir& dir, const std::vector<std::string>& args) {
    std::string command =
        ShellQuoted(testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN").string());
    for (const std::string& arg : args) {
        command += " " + ShellQuoted(arg);
    }
    return RunShell(dir, command);
}

class SignToolTest : public testing::Test {
protected:
    TempDir dir;
    // A name that a careless shell command or path handling would break.
    const fs::path prefix = dir / "update key's";
    const fs::path publicKeyFile = dir / "update key's.pub";
    const fs::path launcherFile = dir / "Launcher new";
    const fs::path signatureFile = dir / "Launcher new.sig";
};

TEST_F(SignToolTest, KeygenAndSignMakeWhatTheLauncherVerifies) {
    Outcome keygen = RunTool(dir, {"keygen", "-o", prefix.string()});
    ASSERT_EQ(keygen.code, 0) << keygen.err;
    const std::string publicKey = ReadFile(publicKeyFile);
    EXPECT_EQ(keygen.out, publicKey);
    ASSERT_EQ(publicKey.size(), 45u);  // 32 bytes in base64 and a line break
    EXPECT_TRUE(ReadFile(prefix).starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ(fs::status(prefix).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const std::string launcher = testing_support::PackagedLauncher();
    WriteFile(launcherFile, launcher);
    Outcome sign = RunTool(dir, {"sign", launcherFile.string(), "--key", prefix.string()});
    ASSERT_EQ(sign.code, 0) << sign.err;
    const std::string signature = ReadFile(signatureFile);
    EXPECT_TRUE(launcher::VerifySignature(publicKey, launcher, signature));
    EXPECT_FALSE(launcher::VerifySignature(publicKey, launcher + " ", signature));

    // A second pair signs differently and does not verify under the first key.
    Outcome other = RunTool(dir, {"keygen", "-o", (dir / "other").string()});
    ASSERT_EQ(other.code, 0) << other.err;
    EXPECT_NE(other.out, publicKey);
    ASSERT_EQ(RunTool(dir, {"sign", launcherFile.string(), "--key", (dir / "other").string()}).code,
              0);
    EXPECT_FALSE(launcher::VerifySignature(publicKey, launcher, ReadFile(signatureFile)));
}

// The files are standard: OpenSSL reads the private key and checks the signature.
TEST_F(SignToolTest, OpenSslAcceptsTheKeyAndTheSignature) {
    if (std::system("openssl version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no openssl command";
    }
    ASSERT_EQ(RunTool(dir, {"keygen", "-o", prefix.string()}).code, 0);
    WriteFile(launcherFile, testing_support::PackagedLauncher());
    ASSERT_EQ(RunTool(dir, {"sign", launcherFile.string(), "--key", prefix.string()}).code, 0);
    const std::string q = ShellQuoted(prefix.string());
    const std::string pem = ShellQuoted((dir / "public.pem").string());
    const std::string raw = ShellQuoted((dir / "signature.bin").string());
    Outcome verify =
        RunShell(dir, "openssl pkey -in " + q + " -pubout -out " + pem +
                          " && openssl base64 -d -A -in " + ShellQuoted(signatureFile.string()) +
                          " -out " + raw + " && openssl pkeyutl -verify -pubin -inkey " + pem +
                          " -rawin -in " + ShellQuoted(launcherFile.string()) + " -sigfile " + raw);
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    Outcome publicKey = RunShell(
        dir, "openssl pkey -in " + q + " -pubout -outform DER | tail -c 32 | openssl base64 -A");
    EXPECT_EQ(publicKey.out + "\n", ReadFile(publicKeyFile));
}

TEST_F(SignToolTest, KeygenNeverReplacesAKey) {
    for (const fs::path& existing : {prefix, publicKeyFile}) {
        fs::remove(prefix);
        fs::remove(publicKeyFile);
        WriteFile(existing, "precious");
        Outcome outcome = RunTool(dir, {"keygen", "-o", prefix.string()});
        EXPECT_EQ(outcome.code, 1) << existing;
        EXPECT_NE(outcome.err.find("exists"), std::string::npos) << outcome.err;
        EXPECT_EQ(ReadFile(existing), "precious");
        EXPECT_EQ(fs::exists(prefix) + fs::exists(publicKeyFile), 1);
    }
}

// A signature makes every launcher with the public key install the file: only a launcher that
// would start and serve a game is signed, the same ones that inspect accepts.
TEST_F(SignToolTest, SignsOnlyALauncherThatWouldStart) {
    ASSERT_EQ(RunTool(dir, {"keygen", "-o", prefix.string()}).code, 0);
    const std::string packaged = testing_support::PackagedLauncher();
    const std::string bare = ReadFile(testing_support::ProgramFromEnv("LAUNCHER_BIN"));
    struct Case {
        const char* what;
        std::string file;
        const char* reason;  // null: signed
    } cases[] = {
        {"a packaged launcher", packaged, nullptr},
        {"a text file", "version 2.0 release notes\n", "没有附加配置文件"},
        {"a launcher without a skin", bare, "没有附加配置文件"},
        {"the first 4 KiB of a launcher", packaged.substr(0, 4096), "没有附加配置文件"},
        {"a skin that does not load", testing_support::PackagedLauncher("[global]\n"),
         "\"linkCount\" is 0"},
        {"a skin without a port to serve on",
         testing_support::PackagedLauncher("[global]\nlinkCount=1\nconnectPort=70000\n"),
         "\"connectPort\" is \"70000\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(signatureFile);
        WriteFile(launcherFile, c.file);
        Outcome sign = RunTool(dir, {"sign", launcherFile.string(), "--key", prefix.string()});
        Outcome inspect = RunTool(dir, {"inspect", launcherFile.string()});
        EXPECT_EQ(sign.code, inspect.code) << sign.err;
        EXPECT_EQ(fs::exists(signatureFile), c.reason == nullptr);
        if (c.reason != nullptr) {
            EXPECT_EQ(sign.code, 1);
            EXPECT_NE(sign.err.find(launcherFile.string()), std::string::npos) << sign.err;
            EXPECT_NE(sign.err.find(c.reason), std::string::npos) << sign.err;
        }
    }
}

TEST_F(SignToolTest, RefusesWhatItCannotSign) {
    ASSERT_EQ(RunTool(dir, {"keygen", "-o", prefix.string()}).code, 0);
    WriteFile(launcherFile, testing_support::PackagedLauncher());
    WriteFile(dir / "garbage.pem",
              "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    fs::create_directory(dir / "folder");
    const std::string key = prefix.string();
    const std::string file = launcherFile.string();
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"sign", file, "--key", (dir / "missing").string()}, 1},
        {{"sign", file, "--key", (dir / "garbage.pem").string()}, 1},
        {{"sign", file, "--key", publicKeyFile.string()}, 1},
        {{"sign", (dir / "missing").string(), "--key", key}, 1},
        {{"sign", (dir / "folder").string(), "--key", key}, 1},
        {{"sign", file}, 2},
        {{"sign", "--key", key}, 2},
        {{"sign", file, file, "--key", key}, 2},
        {{"sign", file, "--key"}, 2},
        {{"sign", file, "--bogus", "x", "--key", key}, 2},
        {{"keygen"}, 2},
        {{"keygen", "-o"}, 2},
        {{"keygen", "-o", (dir / "k").string(), "extra"}, 2},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunTool(dir, c.args);
        std::string line;
        for (const std::string& arg : c.args) {
            line += arg + " ";
        }
        EXPECT_EQ(outcome.code, c.code) << line;
        EXPECT_FALSE(outcome.err.empty()) << line;
        EXPECT_FALSE(fs::exists(signatureFile)) << line;
        EXPECT_FALSE(fs::exists(dir / "folder.sig")) << line;
        EXPECT_FALSE(fs::exists(dir / "k")) << line;
    }
}

TEST_F(SignToolTest, ExplainsItself) {
    for (const char* command : {"keygen", "sign"}) {
        Outcome outcome = RunTool(dir, {command, "--help"});
        EXPECT_EQ(outcome.code, 0) << command;
        EXPECT_TRUE(outcome.out.starts_with(std::string("Usage: launcher-pack ") + command))
            << outcome.out;
    }
}

}  // namespace
