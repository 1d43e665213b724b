// Text output and the key wait of a run without a screen, in a Windows
// console or whatever standard input and output are. A console is told
// apart by GetConsoleMode: the C runtime's _isatty also says yes for NUL.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "keys/key_rule.h"
#include "keys/win32_keys.h"
#include "platform/platform.h"

namespace graphics::platform {

namespace {

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

HANDLE consoleInput = nullptr;
DWORD savedConsoleMode = 0;
volatile LONG consoleModeChanged = 0;

// A console key as the key rule names it: the console reports which
// modifiers were down, AltGr as right Alt with left Ctrl.
KeyPress consoleKey(const KEY_EVENT_RECORD& key)
{
    std::array<std::uint8_t, 256> state{};
    const DWORD held = key.dwControlKeyState;
    auto down = [&](int virtualKey, bool isDown) {
        if (isDown) state[static_cast<std::size_t>(virtualKey)] = 0x80;
    };
    down(VK_LCONTROL, held & LEFT_CTRL_PRESSED);
    down(VK_RCONTROL, held & RIGHT_CTRL_PRESSED);
    down(VK_CONTROL, held & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED));
    down(VK_LMENU, held & LEFT_ALT_PRESSED);
    down(VK_RMENU, held & RIGHT_ALT_PRESSED);
    down(VK_MENU, held & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED));
    down(VK_SHIFT, held & SHIFT_PRESSED);
    return translateWin32Key(key.wVirtualKeyCode, state, key.uChar.UnicodeChar != 0);
}

// Processed input off: Ctrl+C is a key like Ctrl with any other letter.
// The key's release stays in the buffer, where a shell ignores it.
void waitForConsoleKey(HANDLE input)
{
    consoleInput = input;
    GetConsoleMode(input, &savedConsoleMode);
    InterlockedExchange(&consoleModeChanged, 1);
    SetConsoleMode(input, savedConsoleMode &
                              ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) break;
        if (record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (key.bKeyDown && keyEndsWait(consoleKey(key))) break;
    }
    restoreConsole();
}

// A pipe whose writer has gone, or a file at its end, ends the wait at once.
void readByte(HANDLE input)
{
    unsigned char byte = 0;
    DWORD read = 0;
    ReadFile(input, &byte, 1, &read, nullptr);
}

// Bytes that are not UTF-8 become U+FFFD.
std::wstring wideText(std::string_view text)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Bytes go out as they are: the C runtime's text mode would turn the line
// end's LF into a second CR LF.
void useBinaryOutput()
{
    static const bool binary = _setmode(_fileno(stdout), _O_BINARY) != -1;
    (void)binary;
}

}  // namespace

void restoreConsole()
{
    if (InterlockedExchange(&consoleModeChanged, 0) != 0) SetConsoleMode(consoleInput, savedConsoleMode);
}

void waitConsoleKey()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
    if (isConsole(input)) {
        waitForConsoleKey(input);
    } else {
        readByte(input);
    }
}

// A console is given UTF-16, so the text shows whatever its code page; a
// file or a pipe gets the UTF-8 bytes. A windowed program has neither, and
// shows the line in a message box.
void writeOutputLine(std::string_view text)
{
    if (isWindowedProgram()) {
        showMessage(text, false);
        return;
    }
    useBinaryOutput();
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(output)) {
        std::fflush(stdout);
        std::wstring wide = wideText(std::string(text) + "\r\n");
        DWORD written = 0;
        WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fwrite("\r\n", 1, 2, stdout);
    std::fflush(stdout);
}

void flushOutput() { std::fflush(nullptr); }

// The one difference between gridview.exe and gridvieww.exe is the
// subsystem their headers name, so it is read from there.
bool isWindowedProgram()
{
    static const bool windowed = [] {
        const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
        const auto* dosHeader = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
        const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dosHeader->e_lfanew);
        return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
    }();
    return windowed;
}

// Brought to the front, since a windowed program started by Explorer has
// no other window to show it by.
void showMessage(std::string_view text, bool error)
{
    std::wstring title = wideText(invokedName());
    if (std::size_t slash = title.find_last_of(L"/\\"); slash != std::wstring::npos) title.erase(0, slash + 1);
    if (std::size_t dot = title.rfind(L'.'); dot != std::wstring::npos && dot > 0) title.erase(dot);
    UINT style = MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION);
    MessageBoxW(nullptr, wideText(text).c_str(), title.empty() ? L"gridview" : title.c_str(), style);
}

}  // namespace graphics::platform
