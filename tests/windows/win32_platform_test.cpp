// The Windows platform layer against real files in a folder of the test's
// own: what opens, what reads as zero, what another holder's lock does.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform = graphics::platform;

namespace {

// The bytes are taken over with their count, so a NUL inside the text would not cut the result
// short.
std::string utf8(const std::filesystem::path& path)
{
    auto text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Owns one directory for the length of a test. Its name holds only the process id, so two Folders
// alive at once in one process would share a directory, and the first one destroyed would empty it
// for the other.
class Folder {
public:
    Folder()
    {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        path = std::filesystem::path(base) / ("gridview-platform-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(path);
    }
    ~Folder()
    {
        // With an error_code remove_all does not throw for a file that cannot be deleted, which in
        // a destructor would end the program. An open handle can block the deletion, so the tests
        // close theirs before the folder goes.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy would delete the same directory a second time, possibly while the other object still
    // uses it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Writes bytes to a file of that name (a UTF-8 name) and gives its UTF-8 path.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        // Going through u8string makes the path decode the name as UTF-8; a plain char string
        // would be read in the process's ANSI code page on Windows.
        std::filesystem::path file = path / std::filesystem::path(std::u8string(name.begin(), name.end()));
        // The stream is a temporary: it is flushed and closed at the end of this statement, so no
        // handle of the test's own is left when the caller opens the file.
        std::ofstream(file, std::ios::binary) << bytes;
        return utf8(file);
    }

    std::filesystem::path path;
};

class Win32Platform : public testing::Test {
protected:
    Folder folder;
};

// The system's own sentence for an error, as the user would read it.
std::string systemSentence(DWORD error)
{
    wchar_t text[512] = {};
    // The width mask flag replaces the message's line breaks with spaces, which leaves blanks at
    // the end for the loop below to trim. Inserts are ignored because no arguments are passed for
    // them.
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, error, 0, text, 512, nullptr);
    std::wstring sentence(text, length);
    while (!sentence.empty() && std::iswspace(sentence.back())) sentence.pop_back();
    return utf8(std::filesystem::path(sentence));
}

// One name that must not open, with the reason expected for it.
struct FailedOpen {
    const char* name;
    // A function rather than a string, because the table is built before any test has a Folder;
    // some rows also write the file they need when called.
    std::function<std::string(const Folder&)> path;
    DWORD error;  // whose sentence is the reason; 0: a folder, named as such
};

// The rows with a plain file rely on it existing: for embedded_nul an open that stopped at the NUL
// would find nul.bmp and succeed. In not_utf8 the byte C3 starts a two-byte sequence, but the dot
// after it cannot continue one.
const FailedOpen failedOpens[] = {
    {"missing", [](const Folder& f) { return utf8(f.path / "none.bmp"); }, ERROR_FILE_NOT_FOUND},
    {"directory", [](const Folder& f) { return utf8(f.path); }, 0},
    {"below_a_plain_file", [](const Folder& f) { return f.write("plain.bmp", "BM") + "\\x.bmp"; },
     ERROR_PATH_NOT_FOUND},
    {"missing_folder", [](const Folder& f) { return utf8(f.path / "none" / "x.bmp"); }, ERROR_PATH_NOT_FOUND},
    {"invalid_character", [](const Folder& f) { return utf8(f.path) + "\\a<b>.bmp"; }, ERROR_INVALID_NAME},
    {"not_utf8", [](const Folder& f) { return utf8(f.path) + "\\\xC3.bmp"; }, ERROR_INVALID_NAME},
    {"embedded_nul", [](const Folder& f) { return f.write("nul.bmp", "BM") + std::string(1, '\0') + "x"; },
     ERROR_INVALID_NAME},
    {"empty", [](const Folder&) { return std::string(); }, ERROR_INVALID_NAME},
};

class FailedOpenOf : public testing::TestWithParam<FailedOpen> {};

TEST_P(FailedOpenOf, GivesNoFileAndTheSystemsReason)
{
    Folder folder;
    std::string failure;
    EXPECT_EQ(platform::openFile(GetParam().path(folder), &failure), platform::noFile);
    const DWORD error = GetParam().error;
    // The folder row cannot be compared with a system sentence, so its error of 0 selects the
    // platform layer's own wording.
    EXPECT_EQ(failure, error != 0 ? systemSentence(error) : "The name is that of a folder, not of a file.");
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, FailedOpenOf, testing::ValuesIn(failedOpens),
                         [](const testing::TestParamInfo<FailedOpen>& info) { return info.param.name; });

TEST_F(Win32Platform, FileHeldWithoutSharingDoesNotOpenUntilLetGo)
{
    std::string path = folder.write("held.bmp", "BM");
    std::wstring wide = (folder.path / "held.bmp").wstring();
    // A share mode of 0 refuses every other open of this file while the handle lives.
    HANDLE holder = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::string failure;
    EXPECT_EQ(platform::openFile(path, &failure), platform::noFile);
    EXPECT_EQ(failure, systemSentence(ERROR_SHARING_VIOLATION));
    // The same path opens once the holder is closed, which shows that the lock alone caused the
    // failure above.
    CloseHandle(holder);
    platform::FileHandle file = platform::openFile(path);
    EXPECT_NE(file, platform::noFile);
    platform::closeFile(file);
}

TEST_F(Win32Platform, FileOpenForWritingElsewhereStillOpens)
{
    std::string path = folder.write("shared.bmp", "BM");
    std::wstring wide = (folder.path / "shared.bmp").wstring();
    // The writer lets others read, but Windows also checks the other way round: a later open must
    // itself share writing, or it fails with a sharing violation. This test therefore pins the
    // share mode used by openFile.
    HANDLE writer = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    platform::FileHandle file = platform::openFile(path);
    EXPECT_NE(file, platform::noFile);
    platform::closeFile(file);
    CloseHandle(writer);
}

TEST_F(Win32Platform, NameOutsideTheAnsiCodePageOpens)
{
    // Cyrillic and CJK: no single-byte code page holds both.
    std::string path = folder.write("\xD1\x88\xD1\x80\xD0\xB8\xD1\x84\xD1\x82-\xE6\x9D\xBF.bmp", "BMabc");
    platform::FileHandle file = platform::openFile(path);
    ASSERT_NE(file, platform::noFile);
    EXPECT_EQ(platform::regularFileSize(file), 5);
    platform::closeFile(file);
}

TEST_F(Win32Platform, PositionedReadsGiveZerosPastTheEndAndLeaveSequentialReadsAlone)
{
    std::string bytes(300, '\0');
    // Since 7 is odd, the first 256 bytes all differ, so a read from a slightly wrong offset shows
    // up as wrong values.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    platform::FileHandle file = platform::openFile(folder.write("bytes.bin", bytes));
    ASSERT_NE(file, platform::noFile);

    // This moves the sequential position to 10, where the read after the positioned ones must
    // carry on.
    std::vector<std::uint8_t> first(10);
    EXPECT_EQ(platform::readFile(file, first), 10U);

    struct Row {
        std::uint64_t offset;
        std::size_t length;
        std::size_t expectedRead;
    };
    // At 290 only 10 of the 20 bytes asked for exist, so the other 10 must be zero. The offset
    // 2^40 has nothing in its low 32 bits: an offset cut to 32 bits would read from the start and
    // return 4 instead of 0.
    const Row rows[] = {{0, 8, 8}, {290, 20, 10}, {300, 4, 0}, {1ULL << 40, 4, 0}, {5, 0, 0}};
    for (const Row& row : rows) {
        // Filling with 0xAA first proves that the zeros past the end are written by the call and
        // were not there before.
        std::vector<std::uint8_t> got(row.length, 0xAA);
        EXPECT_EQ(platform::readFileAt(file, row.offset, got), row.expectedRead) << "at " << row.offset;
        for (std::size_t i = 0; i < row.length; ++i) {
            std::uint8_t want = i < row.expectedRead ? static_cast<std::uint8_t>(bytes[row.offset + i]) : 0;
            EXPECT_EQ(got[i], want) << "byte " << i << " at " << row.offset;
        }
    }

    // 300 bytes less the 10 already read leaves 290, starting with bytes[10]. A positioned read
    // that moved the file position would change both.
    std::vector<std::uint8_t> rest(400);
    EXPECT_EQ(platform::readFile(file, rest), 290U);
    EXPECT_EQ(rest[0], static_cast<std::uint8_t>(bytes[10]));
    EXPECT_EQ(platform::readFile(file, rest), 0U);
    EXPECT_EQ(platform::regularFileSize(file), 300);
    platform::closeFile(file);
}

TEST_F(Win32Platform, PipeReadsOnlyInSequenceAndHasNoSize)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "BMxy", 4, &written, nullptr));
    // With no writer left, the pipe ends after its four bytes; otherwise a read that tries to fill
    // eight could wait for more.
    CloseHandle(writeEnd);
    auto file = reinterpret_cast<platform::FileHandle>(readEnd);

    std::vector<std::uint8_t> at(4, 0xAA);
    // The positioned read must zero the buffer yet take nothing out of the pipe, as the sequential
    // read below still expects all four bytes.
    EXPECT_EQ(platform::readFileAt(file, 0, at), 0U);
    EXPECT_EQ(at, std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(platform::regularFileSize(file), -1);
    std::vector<std::uint8_t> next(8);
    EXPECT_EQ(platform::readFile(file, next), 4U);  // the writer's end closed: the pipe's end
    EXPECT_EQ(std::memcmp(next.data(), "BMxy", 4), 0);
    // Closes the pipe's read end too, since file is the same handle under another type.
    platform::closeFile(file);
}

TEST(Win32LargeBuffers, AreZeroedWritableAndReleased)
{
    const std::size_t sizes[] = {1, 4096, std::size_t{5} << 20};
    for (std::size_t size : sizes) {
        auto* memory = static_cast<std::uint8_t*>(platform::allocateLarge(size));
        ASSERT_NE(memory, nullptr) << size;
        EXPECT_TRUE(std::all_of(memory, memory + size, [](std::uint8_t byte) { return byte == 0; })) << size;
        // Touches the last byte, so a block shorter than asked for would be likely to fault here.
        memory[size - 1] = 1;
        platform::releaseLarge(memory, size);
    }
    EXPECT_EQ(platform::allocateLarge(0), nullptr);
}

TEST(Win32ExecutablePath, IsThisTestsOwnFullPath)
{
    std::string path = platform::executablePath();
    // Four characters at least are needed for the index and the substr below to stay in range.
    ASSERT_GT(path.size(), 3U);
    EXPECT_EQ(path[1], ':') << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".exe") << path;
    EXPECT_NE(path.find("win32_platform_test"), std::string::npos) << path;
}

// The test is run with this argument last, which no ANSI code page holds.
TEST(Win32ProgramArguments, ComeFromTheWideCommandLineAsTyped)
{
    // The count of 0 and the null pointer give the call nothing to work from, so whatever comes
    // back was fetched from the system.
    std::vector<std::string> arguments = platform::programArguments(0, nullptr);
    ASSERT_GE(arguments.size(), 2U);
    EXPECT_NE(arguments[0].find("win32_platform_test"), std::string::npos) << arguments[0];
    // The space must not split the argument, and the * and ? must arrive unexpanded.
    EXPECT_EQ(arguments.back(), "\xD1\x88\xD1\x80\xD0\xB8\xD1\x84\xD1\x82 \xE6\x9D\xBF*?.bmp");
}

}  // namespace
