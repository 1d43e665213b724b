// The platform layer on Windows. Everything the program holds as text is
// UTF-8; names cross to and from the system as UTF-16, so a path outside
// the ANSI code page opens as any other.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

// The C runtime splits the wide command line as it splits the narrow one
// it hands to main; msvcrt exports the wide split without declaring it.
struct WideStartupInfo {
    int newMode;
};
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C runtime's own name
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expandWildcards,
                              WideStartupInfo* startupInfo);

namespace graphics::platform {

namespace {

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Gives an empty string for bytes that are not UTF-8 or hold a NUL, which no
// name may.
std::wstring widen(std::string_view text)
{
    if (text.empty() || text.find('\0') != std::string_view::npos) return {};
    int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty()) return {};
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

bool isDisk(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

constexpr const char* folderFailure = "The name is that of a folder, not of a file.";

// The system's sentence for an error, without the line end it comes with.
std::string describeError(DWORD error)
{
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring sentence(text ? text : L"", length);
    if (text) LocalFree(text);
    while (!sentence.empty() && (sentence.back() == L' ' || sentence.back() == L'\r' || sentence.back() == L'\n'))
        sentence.pop_back();
    if (sentence.empty()) return "error " + std::to_string(error);
    return narrow(sentence);
}

}  // namespace

// Others may go on reading, writing or renaming the file while it is open
// here; a program that holds it without sharing makes the open fail, as
// Windows means it to. CreateFileW refuses a directory without backup
// semantics, and the attribute check keeps it so on any file system.
// A directory is refused with ERROR_ACCESS_DENIED, whose sentence would
// send the user looking at permissions; it is named for what it is.
FileHandle openFile(std::string_view path, std::string* failure)
{
    auto fail = [&](DWORD error) {
        if (failure) *failure = describeError(error);
        return noFile;
    };
    std::wstring name = widen(path);
    if (name.empty()) return fail(ERROR_INVALID_NAME);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesW(name.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            if (failure) *failure = folderFailure;
            return noFile;
        }
        return fail(error);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (isDisk(file) && (!GetFileInformationByHandle(file, &information) ||
                         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
        DWORD error = GetLastError();
        CloseHandle(file);
        if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (failure) *failure = folderFailure;
            return noFile;
        }
        return fail(error);
    }
    return reinterpret_cast<FileHandle>(file);
}

void closeFile(FileHandle file)
{
    if (file != noFile) CloseHandle(handleOf(file));
}

// A positioned ReadFile moves the file pointer as well; it is put back, so
// sequential reads go on from where they were.
std::size_t readFileAt(FileHandle file, std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    HANDLE handle = handleOf(file);
    std::size_t got = 0;
    LARGE_INTEGER position{};
    if (isDisk(handle) && SetFilePointerEx(handle, {}, &position, FILE_CURRENT)) {
        while (got < bytes.size()) {
            std::uint64_t at = offset + got;
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1U << 30));
            DWORD read = 0;
            if (!ReadFile(handle, bytes.data() + got, want, &read, &where) || read == 0) break;
            got += read;
        }
        SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    }
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), std::uint8_t{0});
    return got;
}

// A pipe whose writer has gone reports ERROR_BROKEN_PIPE: that is its end.
std::size_t readFile(FileHandle file, std::span<std::uint8_t> bytes)
{
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1U << 30));
        DWORD read = 0;
        if (!ReadFile(handleOf(file), bytes.data() + got, want, &read, nullptr) || read == 0) break;
        got += read;
    }
    return got;
}

std::int64_t regularFileSize(FileHandle file)
{
    LARGE_INTEGER size{};
    if (!isDisk(handleOf(file)) || !GetFileSizeEx(handleOf(file), &size)) return -1;
    return size.QuadPart;
}

// Committed pages are zero and take no memory until first written. Large
// pages would need a privilege ordinary users lack, so there are none.
void* allocateLarge(std::size_t bytes)
{
    if (bytes == 0) return nullptr;
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releaseLarge(void* memory, std::size_t)
{
    if (memory) VirtualFree(memory, 0, MEM_RELEASE);
}

// Windows hands a program without standard streams invalid handles that
// no file can take, and has no signals for broken pipes or file sizes, so
// there is nothing to ready.
void startProcess() {}

// Without wildcard expansion: an argument is what was typed, * and ? too.
std::vector<std::string> programArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    WideStartupInfo startupInfo{0};
    std::vector<std::string> arguments;
    if (__wgetmainargs(&count, &wide, &environment, 0, &startupInfo) == 0 && wide) {
        arguments.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i] ? wide[i] : L""));
        return arguments;
    }
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

std::string executablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

// The executable's own file, not argument 0: a program started as
// "gridview-0.1.0" or "gv.v2" runs from gridview-0.1.0.exe or gv.v2.exe,
// whose last dot is the extension's, where the typed name's is not.
std::string invokedName() { return executablePath(); }

// Ctrl+C and Ctrl+Break in the console, and the console window's close, end
// the wait as the window's close button does. The system calls the handler
// on a thread of its own, so it may call onClose there directly, and may
// wait there for the program to end by itself.
namespace {

struct CloseRequests {
    std::mutex lock;
    bool (*onClose)(void*) = nullptr;
    void* context = nullptr;
    bool installed = false;
};

CloseRequests closeRequests;

constexpr DWORD closeGraceMilliseconds = 50;

BOOL WINAPI handleConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    bool (*onClose)(void*) = nullptr;
    void* context = nullptr;
    {
        std::lock_guard guard(closeRequests.lock);
        if (!closeRequests.installed) return FALSE;
        onClose = closeRequests.onClose;
        context = closeRequests.context;
    }
    if (!onClose || !onClose(context)) endProcessNow(0);
    // A program held elsewhere does not get to its end: it is ended here.
    // A console close ends the process as soon as this returns, so its wait
    // is the same.
    Sleep(closeGraceMilliseconds);
    endProcessNow(0);
}

DWORD WINAPI endAfter(void* parameter)
{
    auto* deadline = static_cast<std::pair<int, DWORD>*>(parameter);
    Sleep(deadline->second);
    endProcessNow(deadline->first);
}

}  // namespace

void watchCloseRequests(bool (*onClose)(void* context), void* context)
{
    std::lock_guard guard(closeRequests.lock);
    if (closeRequests.installed) return;
    closeRequests.onClose = onClose;
    closeRequests.context = context;
    closeRequests.installed = SetConsoleCtrlHandler(handleConsoleControl, TRUE) != 0;
}

void stopWatchingCloseRequests()
{
    std::lock_guard guard(closeRequests.lock);
    if (!closeRequests.installed) return;
    SetConsoleCtrlHandler(handleConsoleControl, FALSE);
    closeRequests.onClose = nullptr;
    closeRequests.context = nullptr;
    closeRequests.installed = false;
}

// Console control events come on a thread Windows starts, which asks for the
// close itself.
bool closeRequestsComeAsEvents() { return false; }
FileHandle closeRequestEvent() { return noFile; }

void endProcessWithin(int status, int milliseconds)
{
    static std::pair<int, DWORD> deadline;
    static bool armed = false;
    if (armed) return;
    armed = true;
    deadline = {status, static_cast<DWORD>(milliseconds)};
    if (HANDLE timer = CreateThread(nullptr, 0, endAfter, &deadline, 0, nullptr)) CloseHandle(timer);
}

// Exit handlers and DLL detaching could wait on threads that are stopped
// mid-way; the process just goes, and Windows frees what it held.
void endProcessNow(int status)
{
    restoreConsole();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace graphics::platform
