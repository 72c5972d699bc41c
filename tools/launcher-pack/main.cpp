// launcher-pack: the operator's tool. Packages a launcher with its skin, inspects a packaged
// launcher, publishes a game's resources as content-server files, and signs launcher updates.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "SignCommands.h"
#include "platform/Process.h"

namespace {

// Shown in full on stdout when help is asked for, and on stderr when no command is given. Each
// command has its own shorter usage text for its -h.
constexpr const char* kUsage =
    R"(Usage: launcher-pack COMMAND [ARGS]

Commands:
  build --launcher BIN --skin DIR_OR_ZIP -o OUT
      Write OUT: the launcher program BIN with the skin appended as a ZIP archive.
      The skin is a folder (or a ZIP of it) holding cg.txt and the pictures; entries
      are stored as config/<name>. A skin the launcher could not start with, or that
      would show a broken window, is refused with the reason. Anything already
      appended to BIN is replaced.

  inspect PACKAGED
      When the packaged launcher would start, print its configuration as one JSON
      object (with "entries", the archive's entry names) on stdout. Otherwise print
      the start-up message the launcher would show on stderr.

  publish RESOURCES_DIR -o CONTENT_DIR [--swf NAME] [--hashkey NAME]
          [--hashdicttxt NAME] [--hashdictzip NAME] [--suffix LIST]
          [--dry-run] [--json]
      Copy the game's resources to CONTENT_DIR and write the hash dictionary, the
      zipped dictionary and the hash key file beside them, so that any static HTTP
      server over CONTENT_DIR serves as the launcher's content server. The names
      default to the launcher's: GameFrame.swf, hashkey.txt, hashdict.txt,
      hashdict.zip, and the suffix list cbp,swf,zip,txt,dat.
      Then it reports what players will fetch, compared with the dictionary that
      CONTENT_DIR held before: resources added, changed (checksum or size) and
      removed from the dictionary (their files stay), and the bytes: at most the
      added and changed resources, and the zipped dictionary when it changed.
      --dry-run prints the report and writes nothing; --json prints the report
      as one JSON object instead of the lines.

  keygen -o PREFIX
      Write a new Ed25519 key pair for signed launcher updates: the private key to
      PREFIX (keep it secret, off the update server) and the public key to PREFIX.pub.
      The public key text goes into the skin's cg.txt as "updatePublicKey".

  sign FILE --key PRIVATE_KEY_FILE
      Write FILE.sig, the signature the launcher checks before it installs FILE as
      its new version. Publish it beside FILE on the update server. FILE must be a
      packaged launcher that inspect accepts; anything else is refused.

Options:
  -h, --help    show this help

Exit status: 0 done, 1 refused or failed (the reason is on stderr), 2 usage error.
)";

}  // namespace

// Dispatches on the first argument after the program's name. The chosen command gets the remaining
// arguments, and its return value becomes the exit status.
int main(int argc, char** argv) {
    using namespace launcher::pack;
    // In UTF-8 on every system, as names and paths are taken everywhere in the tool.
    const std::vector<std::string> arguments = launcher::platform::ProgramArguments(argc, argv);
    // arguments[0] is the program itself, so fewer than two means no command was given.
    if (arguments.size() < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string& command = arguments[1];
    // A command sees only its own arguments, so "publish DIR -o OUT" hands {"DIR", "-o", "OUT"} to
    // RunPublish.
    std::vector<std::string> args(arguments.begin() + 2, arguments.end());
    // The help words are recognised only in the command's place. "launcher-pack publish --help"
    // goes to publish, whose own parser prints publish's usage.
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "build") {
        return RunBuild(args);
    }
    if (command == "inspect") {
        return RunInspect(args);
    }
    if (command == "publish") {
        return RunPublish(args);
    }
    if (command == "keygen") {
        return RunKeygen(args);
    }
    if (command == "sign") {
        return RunSign(args);
    }
    // An unknown command word is a usage error, and the message quotes the word as given.
    return Fail(kExitUsage, "unknown command '" + command + "' (see launcher-pack --help)");
}
