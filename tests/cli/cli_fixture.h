#pragma once
// What the sfxkit tests share: running the built tool in a folder, a corpus
// of real files made quickly in the test, time stamps, and reading the
// member headers of a plain archive back.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/records.h"
#include "corpus.h"
#include "pack/lzw_encoder.h"
#include "support/test_support.h"

namespace clitest {

using namespace sfxtest;

// Every program in these tests reads and writes DOS times as UTC.
inline const std::vector<std::pair<std::string, std::string>>& utc() {
    static const std::vector<std::pair<std::string, std::string>> environment = {{"TZ", "UTC0"}};
    return environment;
}

inline RunResult runSfxkit(const fs::path& dir, const std::vector<std::string>& args,
                           const std::string& standardInput = "") {
    std::vector<std::string> argv{sfxkitPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = dir;
    options.standardInput = standardInput;
    options.environment = utc();
    return runProgram(argv, options);
}

// A run that went well: status 0 and nothing on standard error.
inline void expectSuccess(const RunResult& run, const std::string& what) {
    EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
    EXPECT_EQ(run.err, "") << what;
}

struct CorpusFile {
    std::string name;
    Bytes bytes;
};

inline Bytes repeated(size_t size, uint8_t value) { return Bytes(size, value); }

// Real source code of about size bytes: this project's own sources, then the
// C++ library's headers, each read whole in sorted path order.
inline Bytes realSourceCode(size_t size) {
    std::vector<fs::path> files;
    const auto addTree = [&](const fs::path& root, bool onlyCode) {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            const std::string extension = it->path().extension().string();
            if (it->is_regular_file() && (!onlyCode || extension == ".cpp" || extension == ".h"))
                found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    };
    for (const char* folder : {"src", "tests"}) addTree(fs::path(SFX_SOURCE_DIR) / folder, true);
    addTree("/usr/include/c++", false);
    Bytes all;
    for (const fs::path& file : files) {
        if (all.size() >= size) break;
        const Bytes bytes = readBytes(file);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

// Real files of every kind the methods treat differently, made once per
// test program: text, source code, binaries and already-compressed data of a
// few MB, and the small and degenerate cases.
inline const std::vector<CorpusFile>& corpus() {
    static const std::vector<CorpusFile> files = [] {
        const Bytes text = bench::realText(3u << 20);
        std::vector<CorpusFile> result;
        result.push_back({"text.txt", text});
        result.push_back({"source.cpp", realSourceCode(2u << 20)});
        result.push_back({"binary.bin", bench::realBinary(3u << 20)});
        result.push_back({"packed.z", pack::lzwEncode(text)});
        result.push_back({"empty", {}});
        result.push_back({"one.byt", {0x41}});
        result.push_back({"same.dat", repeated(1u << 20, 'A')});
        result.push_back({"escapes.dat", repeated(1u << 20, 0x90)});
        return result;
    }();
    return files;
}

// A time with even seconds (DOS keeps two-second steps), one per file.
inline std::time_t stampFor(size_t index) {
    return static_cast<std::time_t>(1623764730) + static_cast<std::time_t>(index) * 86402;
}

inline void setModified(const fs::path& path, std::time_t when) {
    struct timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline std::time_t modifiedTime(const fs::path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return -1;
    return status.st_mtime;
}

// Writes the corpus into dir with its time stamps; returns the names.
inline std::vector<std::string> writeCorpus(const fs::path& dir) {
    std::vector<std::string> names;
    for (size_t i = 0; i < corpus().size(); ++i) {
        writeBytes(dir / corpus()[i].name, corpus()[i].bytes);
        setModified(dir / corpus()[i].name, stampFor(i));
        names.push_back(corpus()[i].name);
    }
    return names;
}

// Every corpus file is in dir with its bytes and time stamp.
inline void expectCorpusIn(const fs::path& dir, const std::string& what) {
    for (size_t i = 0; i < corpus().size(); ++i) {
        const fs::path path = dir / corpus()[i].name;
        ASSERT_TRUE(fs::exists(path)) << what << ": " << path;
        EXPECT_TRUE(readBytes(path) == corpus()[i].bytes) << what << ": " << corpus()[i].name << " differs";
        EXPECT_EQ(modifiedTime(path), stampFor(i)) << what << ": " << corpus()[i].name;
    }
}

struct ArchiveMember {
    MemberHeader header;
    size_t dataOffset;
};

// The members of an undamaged plain archive, in order.
inline std::vector<ArchiveMember> membersOf(const Bytes& archive) {
    std::vector<ArchiveMember> members;
    size_t at = 0;
    while (at + 2 <= archive.size()) {
        if (archive[at] == COMMENT_MARKER) {
            at += 2 + archive[at + 1];
            continue;
        }
        if (archive[at + 1] == METHOD_END) break;
        ArchiveMember member{};
        std::memcpy(&member.header, archive.data() + at, MEMBER_HEADER_SIZE);
        member.dataOffset = at + MEMBER_HEADER_SIZE;
        members.push_back(member);
        at = member.dataOffset + member.header.packedSize;
    }
    return members;
}

// The lines of sfxkit list around the members.
inline const std::string LISTING_HEAD =
    "Name          Method        Packed    Expanded  Saved  Date        Time      CRC\n"
    "------------  --------  ----------  ----------  -----  ----------  --------  ----\n";
inline const std::string LISTING_RULE =
    "------------  --------  ----------  ----------  -----  ----------  --------  ----\n";

// The share saved, in whole percent rounded half away from zero.
inline std::string savedText(uint64_t packed, uint64_t expanded) {
    if (expanded == 0) return "0%";
    const double saved =
        100.0 * (static_cast<double>(expanded) - static_cast<double>(packed)) / static_cast<double>(expanded);
    return std::to_string(static_cast<int>(saved < 0 ? saved - 0.5 : saved + 0.5)) + "%";
}

// A member's line in the listing, its date and time given as text.
inline std::string listingRow(const std::string& name, const std::string& method, const MemberHeader& header,
                              const std::string& dateAndTime) {
    char line[200];
    std::snprintf(line, sizeof line, "%-12s  %-8s  %10u  %10u  %5s  %s  %04X\n", name.c_str(), method.c_str(),
                  header.packedSize, header.expandedSize, savedText(header.packedSize, header.expandedSize).c_str(),
                  dateAndTime.c_str(), header.crc);
    return line;
}

// The total line.
inline std::string listingTotal(size_t members, uint64_t packed, uint64_t expanded) {
    char line[200];
    std::snprintf(line, sizeof line, "%-12s  %-8s  %10llu  %10llu  %5s\n",
                  (std::to_string(members) + (members == 1 ? " member" : " members")).c_str(), "",
                  static_cast<unsigned long long>(packed), static_cast<unsigned long long>(expanded),
                  savedText(packed, expanded).c_str());
    return line;
}

// A member name in the 12-character column of test and extract lines.
inline std::string padded(const std::string& name) { return name + std::string(12 - std::min<size_t>(name.size(), 12), ' '); }

// The names of the files in dir, sorted.
inline std::vector<std::string> folderListing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace clitest
