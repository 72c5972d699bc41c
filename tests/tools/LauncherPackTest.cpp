// The operator's tool, run as a real program on real files.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/Programs.h"
#include "common/TestFiles.h"
#include "config/ZipReader.h"
#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"
#include "update/HashKey.h"

namespace fs = std::filesystem;
using launcher::PathFromUtf8;
using launcher::PathToUtf8;
using testing_support::MakeZip;
using testing_support::ProgramFromEnv;
using testing_support::ProgramRun;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A whole movie of one empty frame.
const std::string kWholeMovie(
    "FWS\x0a\x19\x00\x00\x00\x78\x00\x07\xd0\x00\x00\x17\x70\x00\x00\x18\x01\x00\x40\x00\x00\x00",
    25);
constexpr char kBrokenMovie[] =
    "config/launcher.swf (opening movie, BoPlaySwf is set) is not a whole Flash movie: ";

// Runs the packaging program found through the LAUNCHER_PACK_BIN setting with the given arguments
// and hands back its exit status and captured output and error text. Every check in this file goes
// through the real program, so the statuses and messages tested here are the ones an operator
// sees.
ProgramRun Pack(const std::vector<std::string>& args) {
    return RunProgram(ProgramFromEnv("LAUNCHER_PACK_BIN"), args);
}

// The packaged launcher gets through its whole start-up: the demo skin names no game address,
// so the headless launcher stops where the launcher window would open.
::testing::AssertionResult StartsUpToTheLauncherWindow(const fs::path& launcher) {
    // The launcher is started with --headless. Only status 2 together with the "no game address"
    // message counts as success, because the status alone does not tell which check stopped the
    // start-up.
    ProgramRun run = RunProgram(launcher, {"--headless"});
    if (run.status == 2 && run.err.find("no game address") != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    // The failure carries the status and the error text, so a failing EXPECT_TRUE shows where the
    // start-up really ended.
    return ::testing::AssertionFailure() << "status " << run.status << ": " << run.err;
}

// A copy of the demo skin that a test may change.
class SkinFixture : public ::testing::Test {
public:
    // Each test gets its own fresh copy of the demo skin before its body runs. The members with
    // initializers (dir_, then skin_ and out_) are already built when this constructor body calls
    // Restore.
    SkinFixture() { Restore(); }

    // Makes skin_ a fresh copy of the demo skin.
    void Restore() {
        // With default options, fs::copy fails on files that already exist. Removing the old copy
        // first lets Restore run again after a test has spoiled the skin, and brings back files
        // that an earlier change deleted. On the first call the folder does not exist yet, and
        // remove_all then just returns 0.
        fs::remove_all(skin_);
        fs::copy(ProgramFromEnv("LAUNCHER_SOURCE_DIR") / "demo" / "skin", skin_);
        // config_ caches the text of cg.txt. SetKey edits this cache and writes it back, so
        // changes pile up within one test until Restore reloads the file.
        config_ = ReadFile(skin_ / "cg.txt");
    }

    // Replaces the first line that sets the key in cg.txt.
    void SetKey(const std::string& key, const std::string& value) {
        // The pattern matches "key=" either at the very start of the text (ECMAScript ^ without
        // multiline) or after a newline, and runs to the end of that line. For example, with
        // "a=1\ntitle=Old\n", SetKey("title", "New") gives "a=1\ntitle=New\n". The key is spliced
        // in as regex text. A longer key such as "titleX=" never matches "title", because "=" must
        // follow directly.
        std::regex line("(^|\n)" + key + "=[^\n]*");
        // "$1" puts back the newline that was captured, if any. format_first_only changes only the
        // first line that matches. If the key is absent, the text comes back unchanged and is
        // rewritten as it was.
        config_ = std::regex_replace(config_, line, "$1" + key + "=" + value,
                                     std::regex_constants::format_first_only);
        // The whole cached text is written out on every call, so an edit made directly to config_
        // also reaches the file here.
        WriteFile(skin_ / "cg.txt", config_);
    }

    // Builds a packaged launcher from the plain launcher program and a skin. The skin may be a
    // folder or a ZIP file, as the tests below show.
    ProgramRun Build(const fs::path& skin, const fs::path& out) {
        return Pack({"build", "--launcher", ProgramFromEnv("LAUNCHER_BIN").string(), "--skin",
                     skin.string(), "-o", out.string()});
    }

    // This temporary folder holds the skin copy and the outputs. It must stay declared before
    // skin_ and out_, because their initializers read it.
    TempDir dir_;
    // Members are initialized in declaration order. If these paths were moved above dir_, they
    // would be built from a TempDir that is not yet constructed.
    fs::path skin_ = dir_ / "skin";
    fs::path out_ = dir_ / "launcher";
    std::string config_;
};

TEST_F(SkinFixture, PackagedDemoLauncherStartsAndInspectsAsJson) {
    ProgramRun build = Build(skin_, out_);
    ASSERT_EQ(build.status, 0) << build.err;

    ProgramRun inspect = Pack({"inspect", out_.string()});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    // Each fragment is matched as a substring of compact JSON, with no space after colons or
    // commas. A change to the output formatting would fail these checks even if the data stayed
    // the same. The entries list must name the skin files under config/.
    for (const char* fragment :
         {R"("title":"Demo Game")", R"("linkCount":4)", R"("edgeImage":[1,2,3,4,5,6,7,8])",
          R"("tipmsg":["Checking resources...")", R"("link":[{"url":"http://127.0.0.1/news.html")",
          R"("menu":[{"title":"Restart launcher","type":1})", R"("gamebutton":[{"x":-30)",
          R"("entries":[)", R"("config/cg.txt")", R"("config/main1.png")"}) {
        // The whole inspect output is printed with the fragment that is missing.
        EXPECT_NE(inspect.out.find(fragment), std::string::npos) << fragment << "\n" << inspect.out;
    }

    // A build that succeeds and inspects well must also give a launcher that actually starts.
    EXPECT_TRUE(StartsUpToTheLauncherWindow(out_));
}

// Operators on Chinese Windows save cg.txt in GBK. Linux reads such a text as GB18030 (a
// superset of GBK) and says so; a Windows launcher keeps its bytes for the system's code page.
TEST_F(SkinFixture, AConfigurationThatIsNotUtf8IsReadAsGb18030AndSaidSo) {
    // "测试游戏" in GBK.
    SetKey("title", "\xB2\xE2\xCA\xD4\xD3\xCE\xCF\xB7");
    // The GBK bytes replace the demo title before building, so the build and the inspect below
    // both meet a cg.txt that is not UTF-8.
    ProgramRun build = Build(skin_, out_);
    ASSERT_EQ(build.status, 0) << build.err;
    ProgramRun inspect = Pack({"inspect", out_.string()});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
#ifdef _WIN32
    // On Windows no encoding is named (null), and the build warns that the texts keep their bytes
    // for the system's code page.
    EXPECT_NE(inspect.out.find(R"("configEncoding":null)"), std::string::npos) << inspect.out;
    EXPECT_NE(build.err.find("warning: config/cg.txt is not UTF-8: its texts keep their bytes"),
              std::string::npos)
        << build.err;
#else
    // Elsewhere the title comes out decoded into UTF-8 JSON, and the detected encoding is
    // reported.
    EXPECT_NE(inspect.out.find(R"("title":"测试游戏")"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find(R"("configEncoding":"GB18030")"), std::string::npos) << inspect.out;
    // Both the build and the inspect must print the warning on their error stream.
    for (const std::string& err : {build.err, inspect.err}) {
        EXPECT_NE(err.find("launcher-pack: warning: config/cg.txt is not UTF-8: read as GB18030"),
                  std::string::npos)
            << err;
    }
#endif

    // In UTF-8 nothing is said.
    SetKey("title", "测试游戏");
    // After the title is rewritten in UTF-8 and the build is run again, its error stream must be
    // completely empty, not just free of the encoding warning.
    build = Build(skin_, out_);
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.err, "");
    inspect = Pack({"inspect", out_.string()});
    EXPECT_NE(inspect.out.find(R"("configEncoding":"UTF-8")"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find(R"("title":"测试游戏")"), std::string::npos) << inspect.out;
    // Inspect stays silent too, so no other warning slips in when the text is valid UTF-8.
    EXPECT_EQ(inspect.err, "");
}

// Paths are taken in UTF-8 whatever the system's code page: on Windows the arguments come from
// the wide command line, where the 8-bit code page (1252 or 936) has no room for every name.
TEST_F(SkinFixture, PathsOutsideTheSystemsCodePage) {
    // The folder name mixes scripts, so it is made from UTF-8 through PathFromUtf8 and not from a
    // narrow path literal.
    const fs::path folder = dir_.path() / PathFromUtf8("游戏 Ω ä");
    fs::create_directory(folder);
    const fs::path out = folder / "launcher";
    // The paths are passed as PathToUtf8 text and not through string(), whose narrow form on
    // Windows follows the system code page.
    ProgramRun build = Pack({"build", "--launcher", ProgramFromEnv("LAUNCHER_BIN").string(),
                             "--skin", PathToUtf8(skin_), "-o", PathToUtf8(out)});
    ASSERT_EQ(build.status, 0) << build.err;
    ProgramRun inspect = Pack({"inspect", PathToUtf8(out)});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    // Finding the demo title shows that the skin and the output were both reached through the
    // UTF-8 path arguments.
    EXPECT_NE(inspect.out.find(R"("title":"Demo Game")"), std::string::npos) << inspect.out;
}

TEST_F(SkinFixture, RepackagingReplacesTheEarlierSkin) {
    ASSERT_EQ(Build(skin_, out_).status, 0);
    SetKey("title", "Second Skin");
    fs::path again = dir_ / "again";
    // The already packaged launcher is given as --launcher, so the build must first drop the skin
    // it carries.
    ProgramRun build = Pack(
        {"build", "--launcher", out_.string(), "--skin", skin_.string(), "-o", again.string()});
    ASSERT_EQ(build.status, 0) << build.err;
    // The first skin is dropped, not kept in front of the second one.
    uintmax_t program = fs::file_size(ProgramFromEnv("LAUNCHER_BIN"));
    // The sizes are compared after subtracting the plain program. With a program of 1,000,000
    // bytes and a first package of 1,200,000, the skin part is 200,000 and the limit is 300,000. A
    // second skin kept after the first would push the new skin part near 400,000. The margin
    // allows for the slightly different title.
    EXPECT_LT(fs::file_size(again) - program, (fs::file_size(out_) - program) * 3 / 2);
    ProgramRun inspect = Pack({"inspect", again.string()});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find(R"("title":"Second Skin")"), std::string::npos);
    // The repackaged file must show the new title and still start up.
    EXPECT_TRUE(StartsUpToTheLauncherWindow(again));
}

// The movie player's files go into the skin as player/NAME: scripts and WebAssembly only.
TEST_F(SkinFixture, PlayerFilesJoinTheSkin) {
    const fs::path player = dir_ / "player";
    fs::create_directory(player);
    WriteFile(player / "ruffle.js", "// the player");
    // The length 8 is needed because the bytes contain NULs. Built from the literal alone, the
    // string would stop at the first '\0' and the file would be empty.
    WriteFile(player / "core.wasm", std::string("\0asm\1\0\0\0", 8));
    // This file lies in the player folder but is neither script nor WebAssembly, so the build must
    // leave it out.
    WriteFile(player / "README.md", "not shipped");
    const std::string launcher = ProgramFromEnv("LAUNCHER_BIN").string();
    ProgramRun build = Pack({"build", "--launcher", launcher, "--skin", skin_.string(), "-o",
                             out_.string(), "--player", player.string()});
    ASSERT_EQ(build.status, 0) << build.err;
    ProgramRun inspect = Pack({"inspect", out_.string()});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find(R"("player/ruffle.js")"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find(R"("player/core.wasm")"), std::string::npos) << inspect.out;
    // "README" must not appear anywhere in the inspect output, so the file is not present under
    // any name.
    EXPECT_EQ(inspect.out.find("README"), std::string::npos) << inspect.out;
    // A launcher that carries player files must still get through start-up.
    EXPECT_TRUE(StartsUpToTheLauncherWindow(out_));

    // A folder without them is a mistake, not an empty player.
    const fs::path empty = dir_ / "empty";
    fs::create_directory(empty);
    ProgramRun refused = Pack({"build", "--launcher", launcher, "--skin", skin_.string(), "-o",
                               (dir_ / "other").string(), "--player", empty.string()});
    // A player folder with none of the accepted files makes the build fail. The output path must
    // not exist afterwards, so a refused build leaves nothing behind.
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("no player files"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST_F(SkinFixture, SkinGivenAsZipWithOrWithoutConfigFolder) {
    std::map<std::string, std::string> plain, prefixed;
    // fs::copy with default options copied only the files directly in the demo skin. Each one goes
    // in twice: once under its bare name, and once under a config/ prefix.
    for (const auto& file : fs::directory_iterator(skin_)) {
        std::string name = file.path().filename().string();
        plain[name] = ReadFile(file.path());
        prefixed["config/" + name] = plain[name];
    }
    // In the second round the build writes over the first round's output, so the build must also
    // replace an existing output file.
    for (const auto& entries : {plain, prefixed}) {
        fs::path zip = dir_ / "skin.zip";
        WriteFile(zip, MakeZip(entries));
        ProgramRun build = Build(zip, out_);
        ASSERT_EQ(build.status, 0) << build.err;
        ProgramRun inspect = Pack({"inspect", out_.string()});
        EXPECT_EQ(inspect.status, 0) << inspect.err;
        EXPECT_NE(inspect.out.find(R"("config/style.png")"), std::string::npos);
        // The build must add the config/ folder only when the ZIP lacks it, so no name gets the
        // prefix twice.
        EXPECT_EQ(inspect.out.find(R"("config/config/)"), std::string::npos);
    }
}

TEST_F(SkinFixture, SkinsThatWouldNotStartOrWouldShowABrokenWindowAreRefused) {
    struct Case {
        const char* what;
        // The spoil step gets the fixture itself, so it can use SetKey, edit config_ or remove
        // files of skin_.
        std::function<void(SkinFixture&)> spoil;  // changes skin_
        const char* message;
    };
    // Each case makes one change to a fresh demo skin, and the build must refuse with a message
    // containing the given text.
    const std::vector<Case> cases = {
        {"no cg.txt", [](SkinFixture& f) { fs::remove(f.skin_ / "cg.txt"); }, "读取ini文件失败"},
        {"aesKey of 15", [](SkinFixture& f) { f.SetKey("aesKey", "123456789012345"); },
         "len error"},
        {"aesKey of 17", [](SkinFixture& f) { f.SetKey("aesKey", "12345678901234567"); },
         "len error"},
        {"linkCount 0", [](SkinFixture& f) { f.SetKey("linkCount", "0"); }, "linkCount"},
        {"no background", [](SkinFixture& f) { fs::remove(f.skin_ / "main1.png"); },
         "读取图片失败"},
        {"no sprite sheet", [](SkinFixture& f) { fs::remove(f.skin_ / "style.png"); },
         "config/style.png"},
        {"no update picture", [](SkinFixture& f) { fs::remove(f.skin_ / "update.png"); },
         "config/update.png"},
        {"no logo", [](SkinFixture& f) { fs::remove(f.skin_ / "logo.png"); }, "config/logo.png"},
        {"link 2 pressed picture", [](SkinFixture& f) { fs::remove(f.skin_ / "2_d.png"); },
         "config/2_d.png (link2, type 2)"},
        {"close button picture", [](SkinFixture& f) { fs::remove(f.skin_ / "6_n.png"); },
         "config/6_n.png"},
        {"opening movie", [](SkinFixture& f) { f.SetKey("BoPlaySwf", "1"); },
         "config/launcher.swf"},
        {"opening movie cut off",
         [](SkinFixture& f) {
             f.SetKey("BoPlaySwf", "1");
             // Only the first 12 of the 25 bytes are kept. The expected message names both counts:
             // the 12 bytes of the file and the 25 that its header states.
             WriteFile(f.skin_ / "launcher.swf", kWholeMovie.substr(0, 12));
         },
         "is not a whole Flash movie: it is 12 bytes, its header says 25"},
        {"opening movie a web page",
         [](SkinFixture& f) {
             f.SetKey("BoPlaySwf", "1");
             // This text does not start like a movie, so the expected refusal is about the
             // signature and not about the length.
             WriteFile(f.skin_ / "launcher.swf", "<html><body>Not found</body></html>");
         },
         "is not a whole Flash movie: it does not start with FWS, CWS or ZWS"},
        {"too few sprites", [](SkinFixture& f) { f.SetKey("picCount", "18"); }, "gamePic19"},
        {"resource folder outside", [](SkinFixture& f) { f.SetKey("spid", "../../../x"); },
         "\"spid\" is \"../../../x\": it has a \"..\" component"},
        {"resource folder absolute", [](SkinFixture& f) { f.SetKey("spid", "/tmp/x"); },
         "\"spid\" is \"/tmp/x\": it is an absolute path"},
        {"movie outside", [](SkinFixture& f) { f.SetKey("swf", "../../x.swf"); },
         "\"swf\" is \"../../x.swf\": it has a \"..\" component"},
        {"dictionary outside", [](SkinFixture& f) { f.SetKey("hashdicttxt", "../d.txt"); },
         "\"hashdicttxt\" is \"../d.txt\": it has a \"..\" component"},
        // The launcher would start, download everything and then fail to serve the game.
        {"no connectPort",
         [](SkinFixture& f) {
             // SetKey can only replace a line, so the line is removed with a regex of its own. The
             // pattern needs a newline before the key, so a connectPort on the very first line of
             // the file would stay.
             f.config_ = std::regex_replace(f.config_, std::regex("\nconnectPort=[^\n]*"), "");
             WriteFile(f.skin_ / "cg.txt", f.config_);
         },
         "\"connectPort\" is missing"},
        {"connectPort 0", [](SkinFixture& f) { f.SetKey("connectPort", "0"); },
         "\"connectPort\" is \"0\""},
        {"connectPort -5", [](SkinFixture& f) { f.SetKey("connectPort", "-5"); },
         "\"connectPort\" is \"-5\""},
        {"connectPort 70000", [](SkinFixture& f) { f.SetKey("connectPort", "70000"); },
         "\"connectPort\" is \"70000\": the launcher serves the game on this port and needs one "
         "from 1 to 65535"},
        {"connectPort abc", [](SkinFixture& f) { f.SetKey("connectPort", "abc"); },
         "\"connectPort\" is \"abc\""},
        {"configuration in UTF-16",
         [](SkinFixture& f) {
             // The text starts with the byte order mark FF FE, and each byte is followed by a zero
             // byte. For an ASCII text this is its UTF-16LE form.
             std::string wide = "\xFF\xFE";
             for (char c : f.config_) {
                 // The '\0' is appended as a char. A "\0" string literal here would add nothing.
                 wide += std::string(1, c) + '\0';
             }
             WriteFile(f.skin_ / "cg.txt", wide);
         },
         "config/cg.txt is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an untouched copy, so one case's change cannot mask or cause
        // another case's refusal.
        Restore();
        c.spoil(*this);
        ProgramRun build = Build(skin_, out_);
        // The exit status must be exactly 1, which is different from the usage errors (2) tested
        // at the end of this file.
        EXPECT_EQ(build.status, 1);
        EXPECT_NE(build.err.find(c.message), std::string::npos) << build.err;
        // Nothing in this test ever builds successfully, so out_ existing would mean a refused
        // build had still written its output.
        EXPECT_FALSE(fs::exists(out_));
    }
}

TEST_F(SkinFixture, AWholeOpeningMovieIsPackagedAndInspected) {
    SetKey("BoPlaySwf", "1");
    // A movie of exactly the length its header states is accepted when BoPlaySwf asks for it to be
    // played.
    WriteFile(skin_ / "launcher.swf", kWholeMovie);
    ProgramRun build = Build(skin_, out_);
    ASSERT_EQ(build.status, 0) << build.err;
    ProgramRun inspect = Pack({"inspect", out_.string()});
    EXPECT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find(R"("config/launcher.swf")"), std::string::npos) << inspect.out;
    // Not played: the same bytes are no one's business.
    SetKey("BoPlaySwf", "0");
    // These same bytes are refused in the refusal table when the movie is to be played. Here the
    // build succeeds, which shows the movie is checked only when BoPlaySwf is set.
    WriteFile(skin_ / "launcher.swf", "<html>");
    build = Build(skin_, out_);
    EXPECT_EQ(build.status, 0) << build.err;
}

TEST_F(SkinFixture, LinkPicturesFollowTheLinkNumberNotItsType) {
    // The web area (type 4) needs no pictures; a type-1 link as link 4 needs 4_n/4_d.
    SetKey("linkCount", "4");
    // Only this extra text, with the trailing newline added, goes into the file below. config_
    // itself keeps type=4.
    config_ += "\n";
    // Unlike SetKey, regex_replace replaces every match by default. This turns the type-4 link
    // into a type-1 link, which then needs its own 4_n/4_d pictures.
    std::string withPictureLink = std::regex_replace(config_, std::regex("type=4"), "type=1");
    WriteFile(skin_ / "cg.txt", withPictureLink);
    ProgramRun build = Build(skin_, out_);
    EXPECT_EQ(build.status, 1);
    // The message names the missing picture together with the link's number and its new type.
    EXPECT_NE(build.err.find("config/4_n.png (link4, type 1)"), std::string::npos) << build.err;
}

TEST(LauncherPackInspect, ReportsTheStartupMessageOfABrokenLauncher) {
    TempDir dir;
    // The plain launcher's bytes are read once. Each case then appends its own tail to make a
    // broken package.
    std::string program = ReadFile(ProgramFromEnv("LAUNCHER_BIN"));
    struct Case {
        const char* what;
        std::string tail;
        const char* message;
    };
    // Each tail stands for a package that a launcher would refuse at start-up. The expected text
    // is that launcher's own start-up message.
    const std::vector<Case> cases = {
        {"nothing appended", "", "没有附加配置文件,请打包配置文件"},
        {"not a ZIP", std::string(300, 'x'), "OpenZip失败"},
        {"ZIP without cg.txt", MakeZip({{"config/main1.png", "png"}}), "读取ini文件失败"},
        {"bad aesKey", MakeZip({{"config/cg.txt", "[global]\nlinkCount=1\naesKey=short\n"}}),
         "load fail: len error"},
        {"no links", MakeZip({{"config/cg.txt", "[global]\nlinkCount=-2\n"}}),
         "\"linkCount\" is -2: the launcher needs at least one [linkN] section"},
        {"opening movie cut off",
         MakeZip({{"config/cg.txt", "[global]\nlinkCount=1\nconnectPort=18800\nBoPlaySwf=1\n"},
                  {"config/main1.png", "png"},
                  {"config/launcher.swf", kWholeMovie.substr(0, 24)}}),
         "it is 24 bytes, its header says 25"},
        {"movie outside the resource folder",
         MakeZip({{"config/cg.txt", "[global]\nlinkCount=1\nswf=/tmp/x.swf\n"}}),
         "load fail: \"swf\" is \"/tmp/x.swf\": it is an absolute path"},
        {"no resource server port",
         MakeZip({{"config/cg.txt", "[global]\nlinkCount=1\n"}, {"config/main1.png", "png"}}),
         "\"connectPort\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is rewritten for every case, so no case sees an earlier case's tail.
        WriteFile(dir / "packaged", program + c.tail);
        ProgramRun inspect = Pack({"inspect", (dir / "packaged").string()});
        EXPECT_EQ(inspect.status, 1);
        // On failure nothing goes to standard output, so a caller parsing the JSON never gets
        // partial data.
        EXPECT_TRUE(inspect.out.empty());
        EXPECT_NE(inspect.err.find(c.message), std::string::npos) << inspect.err;
    }
    // A path that does not exist also gives status 1, and the error names that path.
    ProgramRun missing = Pack({"inspect", (dir / "absent").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent"), std::string::npos);
}

TEST(LauncherPackInspect, InvalidUtf8AfterTheWidthCutStillGivesValidJson) {
    TempDir dir;
    // "title" keeps 127 bytes: the cut falls inside the third byte of a three-byte character.
    std::string title = std::string(125, 'a') + "启动";
    std::string config =
        "[global]\nlinkCount=1\nconnectPort=18800\ntitle=" + title + "\nnotityTitle=\"q\"\\\n";
    WriteFile(dir / "packaged",
              ReadFile(ProgramFromEnv("LAUNCHER_BIN")) +
                  MakeZip({{"config/cg.txt", config}, {"config/main1.png", "png"}}));
    ProgramRun inspect = Pack({"inspect", (dir / "packaged").string()});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    // A strict parser takes it; the cut-off character reads as U+FFFD.
    const auto json = nlohmann::json::parse(inspect.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << inspect.out;
    // The two bytes left over from the cut character become a single U+FFFD, so the title holds
    // 126 characters.
    EXPECT_EQ(json.value("title", ""), std::string(125, 'a') + "\uFFFD") << inspect.out;
    EXPECT_EQ(json.value("notityTitle", ""), "\"q\"\\") << inspect.out;
    // The raw text is checked as well, so the exact escaping in the output is fixed, and not only
    // the decoded value.
    EXPECT_NE(inspect.out.find(R"("notityTitle":"\"q\"\\")"), std::string::npos) << inspect.out;
}

TEST(LauncherPackPublish, WritesFilesThatTheLauncherChecksAgainst) {
    TempDir dir;
    fs::path resources = dir / "resources";
    const std::string movie = "FWS movie bytes";
    WriteFile(resources / "GameFrame.swf", movie);
    WriteFile(resources / "maps/town.dat", std::string(3000, 'm'));
    WriteFile(resources / "sound/theme.mp3", std::string(1234, 's'));
    WriteFile(resources / "empty.txt", "");
    // The game asks for names in UTF-8, whatever the system's code page.
    const std::string chinese = "地图/城镇.dat";
    // The name is built from UTF-8 through PathFromUtf8, so the file is created whatever the
    // system's code page.
    WriteFile(resources / launcher::PathFromUtf8(chinese), std::string(500, 'c'));
    ProgramRun publish = Pack({"publish", resources.string(), "-o", (dir / "content").string()});
    ASSERT_EQ(publish.status, 0) << publish.err;

    fs::path content = dir / "content";
    EXPECT_EQ(ReadFile(content / "maps/town.dat"), std::string(3000, 'm'));
    EXPECT_EQ(ReadFile(content / "GameFrame.swf"), movie);

    std::string zipBytes = ReadFile(content / "hashdict.zip");
    launcher::ZipReader zip;
    // The ZIP bytes are handed to the reader as unsigned bytes over the string's own buffer.
    // zipBytes must stay alive while the reader is used.
    ASSERT_TRUE(
        zip.Open({reinterpret_cast<const unsigned char*>(zipBytes.data()), zipBytes.size()}));
    auto packed = zip.ReadEntry("hashdict.txt");
    ASSERT_TRUE(packed);
    std::string dictionary(packed->begin(), packed->end());
    // The dictionary inside hashdict.zip must be byte for byte the same as the hashdict.txt
    // published next to it.
    EXPECT_EQ(dictionary, ReadFile(content / "hashdict.txt"));

    // The suffix list decides which files are checked by content and which by size. It is set
    // before any checksum below is computed or compared.
    launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
    // The hash key holds the checksums of the main movie and of the dictionary. Each is compared
    // with a checksum computed over the published file.
    auto key = launcher::ParseHashKey(ReadFile(content / "hashkey.txt"));
    ASSERT_TRUE(key);
    EXPECT_TRUE(launcher::ChecksumMatches(
        key->movieChecksum,
        launcher::ComputeChecksum(content / "GameFrame.swf", nullptr, 0, false)));
    EXPECT_TRUE(launcher::ChecksumMatches(
        key->dictionaryChecksum,
        launcher::ComputeChecksum(content / "hashdict.txt", nullptr, 0, false)));

    launcher::HashDictionary checks;
    ASSERT_TRUE(checks.LoadDictionaryData(dictionary));
    EXPECT_EQ(checks.LookupChecksum("maps/town.dat"),
              launcher::ComputeChecksum(content / "maps/town.dat", nullptr, 0, false));
    EXPECT_EQ(checks.LookupChecksum("sound/theme.mp3"), 1234);  // not a listed type: its size
    // The empty file's entry is 0.
    EXPECT_EQ(checks.LookupChecksum("empty.txt"), 0);
    const fs::path chinesePath = content / launcher::PathFromUtf8(chinese);
    EXPECT_EQ(ReadFile(chinesePath), std::string(500, 'c'));
    // The entry is looked up by its UTF-8 name, the form the game asks for, and matches the
    // checksum of the published file.
    EXPECT_EQ(checks.LookupChecksum(chinese),
              launcher::ComputeChecksum(chinesePath, nullptr, 0, false));
}

// Every file below the folder, by its path, with its bytes.
std::map<std::string, std::string> FolderContent(const fs::path& folder) {
    // Keys are paths relative to the folder, in UTF-8. Comparing two such maps catches any file
    // that was added, removed or rewritten. Folders on their own are not counted.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[PathToUtf8(entry.path().lexically_relative(folder))] = ReadFile(entry.path());
        }
    }
    return files;
}

// A second publish tells what players will fetch compared with the output folder; a dry run
// tells the same and leaves the folder as it was.
TEST(LauncherPackPublish, ReportsWhatPlayersWillFetch) {
    TempDir dir;
    const fs::path resources = dir / "res";
    const fs::path content = dir / "content";
    WriteFile(resources / "GameFrame.swf", "movie one");
    WriteFile(resources / "maps/town.dat", std::string(3000, 'm'));
    WriteFile(resources / "maps/old.dat", "old");
    WriteFile(resources / "sound/theme.mp3", std::string(100, 's'));
    WriteFile(resources / "same.txt", "same");

    ProgramRun dryFirst =
        Pack({"publish", resources.string(), "-o", content.string(), "--dry-run"});
    ASSERT_EQ(dryFirst.status, 0) << dryFirst.err;
    EXPECT_FALSE(fs::exists(content));
    EXPECT_NE(dryFirst.out.find("added 5, changed 0, removed 0, unchanged 0"), std::string::npos)
        << dryFirst.out;

    ProgramRun first = Pack({"publish", resources.string(), "-o", content.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    // Callers that read the first two lines find them as before.
    EXPECT_EQ(first.out.rfind("published 5 resources to ", 0), 0u) << first.out;
    EXPECT_NE(first.out.find("\nhashkey.txt: "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("added 5, changed 0, removed 0, unchanged 0"), std::string::npos)
        << first.out;

    // A CRC-checked file changed in place (same size), a size-checked file grown, one removed,
    // one added.
    WriteFile(resources / "maps/town.dat", std::string(2999, 'm') + "n");
    WriteFile(resources / "sound/theme.mp3", std::string(150, 's'));
    fs::remove(resources / "maps/old.dat");
    WriteFile(resources / "maps/new.dat", std::string(70, 'x'));

    // This snapshot of the output folder, taken before the dry run, is compared with the folder
    // afterwards.
    const std::map<std::string, std::string> before = FolderContent(content);
    ProgramRun dry =
        Pack({"publish", resources.string(), "-o", content.string(), "--dry-run", "--json"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(FolderContent(content), before) << "a dry run wrote to the output folder";
    const nlohmann::json report = nlohmann::json::parse(dry.out);
    EXPECT_EQ(report["dryRun"], true);
    EXPECT_EQ(report["resources"], 5);
    EXPECT_EQ(report["added"], nlohmann::json::parse(R"([{"name":"maps/new.dat","bytes":70}])"));
    EXPECT_EQ(report["changed"], nlohmann::json::parse(R"([
        {"name":"maps/town.dat","bytes":3000,"previousBytes":3000},
        {"name":"sound/theme.mp3","bytes":150,"previousBytes":100}])"));
    EXPECT_EQ(report["removed"], nlohmann::json::parse(R"(["maps/old.dat"])"));
    // The two unchanged files are GameFrame.swf and same.txt. The resource count of 5 is after
    // old.dat was removed and new.dat added.
    EXPECT_EQ(report["unchanged"], 2);
    EXPECT_EQ(report["dictionaryChanged"], true);
    // This is the bytes of the added and changed files: 70 + 3000 + 150 = 3220. The unchanged
    // files and the removed one add nothing.
    EXPECT_EQ(report["resourceBytes"], 3220);
    // The dictionary has changed, so players also fetch its ZIP, and its size is added to the
    // total.
    EXPECT_EQ(report["fetchBytes"], 3220 + report["dictionaryZipBytes"].get<int>());

    ProgramRun second = Pack({"publish", resources.string(), "-o", content.string(), "--json"});
    ASSERT_EQ(second.status, 0) << second.err;
    nlohmann::json written = nlohmann::json::parse(second.out);
    EXPECT_EQ(written["dryRun"], false);
    // Once only the dryRun flag is made equal, the real publish's report must match the dry run
    // field by field.
    written["dryRun"] = true;
    EXPECT_EQ(written, report) << "the dry run told something else than the publish did";
    EXPECT_EQ(written["dictionaryZipBytes"], fs::file_size(content / "hashdict.zip"));
    EXPECT_EQ(ReadFile(content / "maps/new.dat"), std::string(70, 'x'));
    EXPECT_EQ(
        written["hashkey"]["text"],
        ReadFile(content / "hashkey.txt").substr(0, ReadFile(content / "hashkey.txt").find('\n')));

    ProgramRun again = Pack({"publish", resources.string(), "-o", content.string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("added 0, changed 0, removed 0, unchanged 5"), std::string::npos)
        << again.out;
    // With nothing changed, the dictionary is not counted either, so the fetch total is 0.
    EXPECT_NE(again.out.find("players fetch at most 0 bytes"), std::string::npos) << again.out;
}

TEST(LauncherPackPublish, RefusesWhatTheGameCouldNotAskFor) {
    struct Case {
        const char* what;
        std::string file;  // a resource file to add besides the movie
        std::vector<std::string> extra;
        const char* message;
    };
    // In each case one file, or one option, makes the publish fail, and the error must contain the
    // given text.
    const std::vector<Case> cases = {
    // File names on Windows hold neither control characters nor backslashes (a backslash
    // separates folders there: see below).
#ifndef _WIN32
        {"backslash", "dir\\name.dat", {}, "backslash"},
        {"line break",
         "two\nlines.dat",
         {},
         "resource \"two\\x0Alines.dat\" refused: it holds control characters (\\x0A)"},
        {"tab and escape", "a\tb\x1b\tc.dat", {}, "control characters (\\x09, \\x1B)"},
#endif
        {"128-byte name",
         std::string(124, 'n') + ".dat",
         {},
         "refused: it is longer than 127 bytes"},
        {"a file named like the hash key", "hashkey.txt", {}, "hashkey.txt"},
        {"no main movie", "", {"--swf", "Other.swf"}, "Other.swf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Each case gets a fresh folder that holds the main movie, so only the case's own file or
        // option can cause the refusal.
        WriteFile(dir / "res" / "GameFrame.swf", "movie");
        if (!c.file.empty()) {
            WriteFile(dir / "res" / c.file, "data");
        }
        std::vector<std::string> args = {"publish", (dir / "res").string(), "-o",
                                         (dir / "out").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProgramRun publish = Pack(args);
        EXPECT_EQ(publish.status, 1);
        EXPECT_NE(publish.err.find(c.message), std::string::npos) << publish.err;
        // No hash key may be written, since a refused publish must not leave a key that a launcher
        // would check against.
        EXPECT_FALSE(fs::exists(dir / "out" / "hashkey.txt"));
    }
    TempDir dir;
    WriteFile(dir / "res" / "GameFrame.swf", "movie");
    // An output folder inside the resources folder is refused.
    ProgramRun inside =
        Pack({"publish", (dir / "res").string(), "-o", (dir / "res" / "out").string()});
    EXPECT_EQ(inside.status, 1);
#ifdef _WIN32
    // The game asks for a file in a folder with a slash; a backslash written for the system
    // is a folder of the resources.
    WriteFile(dir / "res" / "dir\\name.bin", "data");
    ProgramRun published = Pack({"publish", (dir / "res").string(), "-o", (dir / "out").string()});
    ASSERT_EQ(published.status, 0) << published.err;
    launcher::HashDictionary dictionary;
    ASSERT_TRUE(dictionary.LoadDictionaryData(ReadFile(dir / "out" / "hashdict.txt")));
    // The backslash became a folder separator, so the name is looked up with a slash. The 4 is the
    // size of "data".
    EXPECT_EQ(dictionary.LookupChecksum("dir/name.bin"), 4);  // not a listed type: its size
    EXPECT_EQ(ReadFile(dir / "out" / "dir" / "name.bin"), "data");
#endif
}

// A symbolic link is published under its own name; one that leads out of the resources is
// refused, naming the link.
TEST(LauncherPackPublish, SymbolicLinksKeepTheirNameAndStayInside) {
    TempDir dir;
    WriteFile(dir / "res" / "GameFrame.swf", "movie");
    WriteFile(dir / "res" / "maps" / "town.dat", "town");
    // The link's target is relative, and it is resolved from the link's own folder, res. The test
    // is skipped where no link can be made.
    if (!testing_support::MakeSymbolicLink(fs::path("maps") / "town.dat",
                                           dir / "res" / "village.dat")) {
        GTEST_SKIP() << "no symbolic link that can be followed can be made here (Windows makes "
                        "them in developer mode or for administrators, Wine not at all)";
    }
    ProgramRun inside = Pack({"publish", (dir / "res").string(), "-o", (dir / "out").string()});
    ASSERT_EQ(inside.status, 0) << inside.err;
    // The published file under the link's name holds the bytes of the file it points to.
    EXPECT_EQ(ReadFile(dir / "out" / "village.dat"), "town");
    launcher::HashDictionary dictionary;
    ASSERT_TRUE(dictionary.LoadDictionaryData(ReadFile(dir / "out" / "hashdict.txt")));
    EXPECT_NE(dictionary.LookupChecksum("village.dat"), 0);
    // Both the link and its target are listed in the dictionary.
    EXPECT_NE(dictionary.LookupChecksum("maps/town.dat"), 0);

    WriteFile(dir / "secret.txt", "secret");
    ASSERT_TRUE(
        testing_support::MakeSymbolicLink(dir / "secret.txt", dir / "res" / "maps" / "shared.txt"));
    // A separate output folder is used, so the earlier publish's files cannot affect the checks
    // below.
    ProgramRun outside = Pack({"publish", (dir / "res").string(), "-o", (dir / "out2").string()});
    EXPECT_EQ(outside.status, 1);
    // The error names the link by its path inside the resources, not by the target's path.
    EXPECT_NE(outside.err.find("resource \"maps/shared.txt\" refused: it is a symbolic link to a "
                               "file outside"),
              std::string::npos)
        << outside.err;
    // Nothing is written under the link's name.
    EXPECT_FALSE(fs::exists(dir / "out2" / "maps" / "shared.txt"));
}

TEST(LauncherPackUsage, ExitCodesAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 is returned for no arguments, an unknown command, missing options, an unknown
    // option and a missing operand. Help, at the top level or for one command, returns 0.
    const std::vector<Case> cases = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"build", "--launcher", "x"}, 2},
        {{"build", "--launcher", "x", "--skin", "y", "-o", "z", "--colour", "red"}, 2},
        {{"inspect"}, 2},
        {{"publish", "dir"}, 2},
        {{"--help"}, 0},
        {{"publish", "--help"}, 0},
    };
    for (const Case& c : cases) {
        ProgramRun run = Pack(c.args);
        // When a status is wrong, the failure shows the first argument of that case.
        EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "" : c.args[0]);
    }
    ProgramRun help = Pack({"--help"});
    // The top-level help must name each of the three commands.
    for (const char* command : {"build", "inspect", "publish"}) {
        EXPECT_NE(help.out.find(command), std::string::npos);
    }
}

}  // namespace
