// The installed sfxkit: `cmake --install` under a prefix chosen now, the
// stubs found from there, the man pages rendered by man without a warning,
// the bash completion, and the Debian package from CPack unpacked and run.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace sfxtest;

// Each child gets the same time zone, man page width and locale, so text compared below does not
// depend on the machine's settings; pairs in `more` go after these three. A child that exits with
// an error only shows in the result, so every caller has to check it.
RunResult run(const std::vector<std::string>& argv, const fs::path& dir = fs::current_path(),
              const std::vector<std::pair<std::string, std::string>>& more = {}) {
    RunOptions options;
    options.workingDirectory = dir;
    options.environment = {{"TZ", "UTC0"}, {"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}};
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    options.timeoutSeconds = 300;
    return runProgram(argv, options);
}

// Standard output is printed on failure but never compared, so callers that care about it check it
// themselves. The checks are EXPECTs: a failure is recorded and the caller carries on.
void expectQuietSuccess(const RunResult& result, const std::string& what) {
    EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.out << result.err;
    EXPECT_EQ(result.err, "") << what;
}

// Looks in the build tree at run time: a build without the DOS stub drops the DOS checks instead
// of failing them.
bool builtDosStub() { return fs::exists(fs::path(SFX_BINARY_DIR) / "bin/SFXSTUB.EXE"); }

// Packs a file with the sfxkit at `sfxkit` and runs the self-extracting file
// it made in a folder of its own: the file comes out as it went in. The stub
// installed is the one shipped, which knows no fault setting: one that would
// make the test copy fail its first create changes nothing.
void expectCreateAndRunWork(const fs::path& sfxkit, const fs::path& dir) {
    // Packing and running use separate folders because pack already holds NOTE.TXT. In run the
    // file can only come from the extraction, and no existing file stands in its way.
    fs::create_directories(dir / "pack");
    writeText(dir / "pack/NOTE.TXT", "a note from the installed tool\n");
    expectQuietSuccess(run({sfxkit.string(), "create", "-q", "NOTE.EXE", "NOTE.TXT"}, dir / "pack"), "create");
    fs::create_directories(dir / "run");
    fs::copy_file(dir / "pack/NOTE.EXE", dir / "run/NOTE.EXE");
    const RunResult extracted = run({(dir / "run/NOTE.EXE").string()}, dir / "run", {{"SFXSTUB_FAULT", "create:1:5"}});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.out << extracted.err;
    EXPECT_EQ(readText(dir / "run/NOTE.TXT"), "a note from the installed tool\n");
    if (builtDosStub()) {
        // Writes to the NOTE.EXE name already used in pack, so create also has to succeed quietly
        // over an existing output. The copy in run was taken earlier and is unaffected.
        expectQuietSuccess(run({sfxkit.string(), "create", "-q", "--dos", "NOTE.EXE", "NOTE.TXT"}, dir / "pack"),
                           "create --dos");
        // The DOS program is not run; only its leading MZ signature is checked, with the size
        // tested first so that both indexes are in range.
        const Bytes dos = readBytes(dir / "pack/NOTE.EXE");
        EXPECT_TRUE(dos.size() > 2 && dos[0] == 'M' && dos[1] == 'Z');
    }
}

// Installs this build under dir/prefix; the prefix.
fs::path installUnder(const fs::path& dir) {
    // The space in the folder name makes every path below it contain one, so a path split at
    // spaces would fail here.
    const fs::path prefix = dir / "some where";
    const RunResult install = run({SFX_CMAKE_COMMAND, "--install", SFX_BINARY_DIR, "--prefix", prefix.string()});
    EXPECT_EQ(install.exitCode, 0) << install.out << install.err;
    return prefix;
}

TEST(Install, EverythingInPlaceUnderAPrefixChosenNow) {
    const fs::path dir = freshTempDir();
    const fs::path prefix = installUnder(dir);
    std::vector<std::string> expected = {"bin/sfxkit", "lib/sfxkit/sfxstub", "share/man/man1/sfxkit.1",
                                         "share/man/man1/sfxstub.1", "share/bash-completion/completions/sfxkit"};
    // Must follow the same condition as the build, or a build without the DOS stub would fail on a
    // file it never had.
    if (builtDosStub()) expected.push_back("lib/sfxkit/SFXSTUB.EXE");
    for (const std::string& file : expected) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_FALSE(fs::exists(prefix / "bin/sfxstub")) << "the stub is no command of its own";
    EXPECT_FALSE(fs::exists(prefix / "lib/sfxkit/sfxstub-test")) << "the test copy of the stub stays in the build";
    expectCreateAndRunWork(prefix / "bin/sfxkit", dir);
}

TEST(Install, ManRendersBothInstalledPagesWithoutAWarning) {
    const std::string man = findOutsideProgram("man");
    if (man.empty()) GTEST_SKIP() << "man is not installed";
    const fs::path pages = installUnder(freshTempDir()) / "share/man/man1";
    for (const char* page : {"sfxkit.1", "sfxstub.1"}) {
        SCOPED_TRACE(page);
        // With -l man reads the given file instead of searching for an installed page of that
        // name. --warnings sends formatter complaints to standard error, which expectQuietSuccess
        // requires to be empty.
        const RunResult shown = run({man, "--warnings", "-l", (pages / page).string()});
        expectQuietSuccess(shown, std::string("man -l ") + page);
        const std::string title = std::string(page) == "sfxkit.1" ? "SFXKIT(1)" : "SFXSTUB(1)";
        EXPECT_EQ(shown.out.substr(0, title.size()), title);
        EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos);
    }
}

TEST(Install, BashCompletesCommandsOptionsAndMethods) {
    const std::string bash = findOutsideProgram("bash");
    if (bash.empty()) GTEST_SKIP() << "bash is not installed";
    // Taken from the source tree, so this test needs no install step.
    const fs::path script = fs::path(SFX_SOURCE_DIR) / "packaging/bash-completion/sfxkit";
    // `current` is the zero-based index of the word being completed: "sfxkit extract --ma" splits
    // into three words, and index 2 is "--ma".
    const struct {
        const char* words;
        int current;
        const char* expected;
    } cases[] = {
        {"sfxkit ex", 1, "extract"},
        {"sfxkit extract --ma", 2, "--max-size"},
        {"sfxkit list -", 2, "--json -i --include -x --exclude -q --quiet -h --help --version"},
        {"sfxkit create -m lz", 3, "lzw8 lzw9"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.words);
        // Sets by hand the variables bash fills in on a Tab press, then calls the completion
        // function. The replies are joined by spaces into one line, so their order counts: "lzw8
        // lzw9" would not match if reversed.
        const std::string program = "source '" + script.string() + "'; COMP_WORDS=(" + item.words +
                                    "); COMP_CWORD=" + std::to_string(item.current) +
                                    "; _sfxkit; echo \"${COMPREPLY[*]}\"";
        const RunResult completed = run({bash, "-c", program});
        expectQuietSuccess(completed, item.words);
        EXPECT_EQ(completed.out, std::string(item.expected) + "\n");
    }
}

TEST(Install, TheDebianPackageUnpacksAndRuns) {
    const std::string dpkgDeb = findOutsideProgram("dpkg-deb");
    if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
    const fs::path dir = freshTempDir();
    // -B keeps CPack's output in the temporary folder, so the search below meets only packages
    // from this run.
    const RunResult pack = run({SFX_CPACK_COMMAND, "-G", "DEB", "-B", (dir / "package").string(), "--config",
                                (fs::path(SFX_BINARY_DIR) / "CPackConfig.cmake").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(dir / "package"))
        if (entry.path().extension() == ".deb") packages.push_back(entry.path());
    // Has to be an ASSERT, since packages[0] is used from here on.
    ASSERT_EQ(packages.size(), 1u);

    const RunResult fields = run({dpkgDeb, "--field", packages[0].string(), "Package", "Version"});
    expectQuietSuccess(fields, "dpkg-deb --field");
    // The version is spelled out, so this line changes together with the package version.
    EXPECT_EQ(fields.out, "Package: sfxkit\nVersion: 0.1.0\n");

    fs::create_directories(dir / "root");
    // -x only unpacks the files: nothing is installed on the system and no root rights are needed.
    expectQuietSuccess(run({dpkgDeb, "-x", packages[0].string(), (dir / "root").string()}), "dpkg-deb -x");
    for (const char* file : {"usr/bin/sfxkit", "usr/lib/sfxkit/sfxstub", "usr/share/man/man1/sfxkit.1",
                             "usr/share/man/man1/sfxstub.1", "usr/share/bash-completion/completions/sfxkit"})
        EXPECT_TRUE(fs::is_regular_file(dir / "root" / file)) << file;
    // The tool runs from root/usr/bin under the temporary folder, not from /usr.
    expectCreateAndRunWork(dir / "root/usr/bin/sfxkit", dir);
}

}  // namespace
