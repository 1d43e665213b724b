// Writing the sheet maker's output on Windows, by the rules safe_write.h
// gives. Names go to the system as UTF-16. The old file is replaced with
// ReplaceFileW, which keeps its permissions (its ACL) and attributes, as the
// POSIX version keeps the mode. A symbolic link is opened through to the
// file it names and that file's final path is replaced; a link whose file
// does not exist cannot be opened through, and is refused.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "safe_write.h"

namespace sheetmaker {

namespace {

std::wstring widen(const std::string& text)
{
    if (text.empty() || text.find('\0') != std::string::npos) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string narrow(const std::wstring& text)
{
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// The system's sentence for an error, without its line end.
std::string describeError(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring sentence(text != nullptr ? text : L"", length);
    if (text != nullptr) LocalFree(text);
    while (!sentence.empty() && (sentence.back() == L' ' || sentence.back() == L'\r' || sentence.back() == L'\n')) {
        sentence.pop_back();
    }
    return sentence.empty() ? "error " + std::to_string(error) : narrow(sentence);
}

std::string lastError() { return describeError(GetLastError()); }

class Handle {
public:
    explicit Handle(HANDLE handle) : handle(handle) {}
    ~Handle()
    {
        if (isOpen()) CloseHandle(handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool isOpen() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    HANDLE get() const { return handle; }
    // Closes it now; false when closing failed.
    bool close()
    {
        const bool closed = !isOpen() || CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle;
};

// Opened only to be looked at: any file, a folder too, shared with everyone.
Handle openToLookAt(const std::wstring& name)
{
    return Handle(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

struct Identity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information)) {
        return std::nullopt;
    }
    return Identity{information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

std::optional<Identity> identityOf(const std::string& path)
{
    const std::wstring name = widen(path);
    if (name.empty()) return std::nullopt;
    const Handle file = openToLookAt(name);
    return file.isOpen() ? identityOf(file.get()) : std::nullopt;
}

std::string writeAll(HANDLE file, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return lastError();
        if (written == 0) return "nothing more could be written";
        bytes = bytes.subspan(written);
    }
    return "";
}

// The file a symbolic link finally names, as the system resolves it on
// opening; the name itself for anything else.
std::string resolveLink(const std::wstring& name, std::wstring& target)
{
    target = name;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return "";
    const Handle file = openToLookAt(name);
    if (!file.isOpen()) return "it is a symbolic link whose file cannot be opened: " + lastError();
    std::wstring finalPath(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file.get(), finalPath.data(),
                                                       static_cast<DWORD>(finalPath.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return "the file its symbolic link names cannot be found: " + lastError();
        if (length < finalPath.size()) {
            finalPath.resize(length);
            target = finalPath;
            return "";
        }
        finalPath.resize(length + 1);
    }
}

// Absolute, with backslashes only: the temporary file goes in the folder
// of the name as given, which may have been relative or written with
// forward slashes (which ReplaceFileW under Wine refuses).
std::wstring fullPath(const std::wstring& name)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return name;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length + 1);
    }
}

std::wstring temporaryName(const std::wstring& folder, const std::wstring& name)
{
    static std::atomic<unsigned> made{0};
    return folder + L"\\." + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(made++) + L".tmp";
}

std::string replaceThroughTemporary(const std::wstring& target, std::span<const std::uint8_t> bytes)
{
    const auto separator = target.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? L"." : target.substr(0, separator);
    const std::wstring name = separator == std::wstring::npos ? target : target.substr(separator + 1);
    const std::wstring temporary = temporaryName(folder, name);
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) return "cannot make a temporary file in '" + narrow(folder) + "': " + lastError();
    std::string failure = writeAll(file.get(), bytes);
    if (failure.empty() && !FlushFileBuffers(file.get())) failure = lastError();
    if (!file.close() && failure.empty()) failure = lastError();
    if (failure.empty()) {
        const bool replaced = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES
                                  ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                                  : MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        if (!replaced) failure = lastError();
    }
    if (!failure.empty()) DeleteFileW(temporary.c_str());
    return failure;
}

}  // namespace

bool isStandardOutput(const std::string& path)
{
    if (path == "-") return true;
    const std::optional<Identity> output = identityOf(GetStdHandle(STD_OUTPUT_HANDLE));
    return output && identityOf(path) == output;
}

bool sameFile(const std::string& first, const std::string& second)
{
    const std::optional<Identity> one = identityOf(first);
    return one && identityOf(second) == one;
}

std::string writeOutput(const std::string& path, std::span<const std::uint8_t> bytes)
{
    // Past the C runtime, whose text mode would turn every LF byte into CR LF.
    if (isStandardOutput(path)) {
        std::fflush(stdout);
        return writeAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
    }
    const std::wstring name = widen(path);
    if (name.empty()) return describeError(ERROR_INVALID_NAME);
    std::wstring target;
    if (std::string refused = resolveLink(fullPath(name), target); !refused.empty()) return refused;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return "it is a folder";
    }
    // A device (NUL, a serial port) or a pipe cannot be replaced.
    Handle inPlace(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (inPlace.isOpen() && GetFileType(inPlace.get()) != FILE_TYPE_DISK) return writeAll(inPlace.get(), bytes);
    inPlace.close();
    return replaceThroughTemporary(target, bytes);
}

// The C runtime maps the pipe's errors to errno as it sees fit; the
// system's own error tells.
bool readerHasGone()
{
    const DWORD error = GetLastError();
    return errno == EPIPE || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace sheetmaker
