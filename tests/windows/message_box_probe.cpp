// message_box_probe.exe [TIMEOUT_MS]: waits until another program of the
// Wine prefix shows a message box, and prints what a user reads in it, as
// UTF-8: its caption, its owner window's caption (empty for none) and its
// text, one after the other, each on lines of its own:
//
//   caption\n owner caption\n text
//
// The end-to-end tests read a box's text with it, which the window system
// does not carry; they find and dismiss the box through X themselves.
// Ends with 0 once it has printed a box, 1 when none came in time.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// A message box is a dialog of the system's class "#32770"; its text is
// the static control whose id is 0xFFFF.
constexpr int messageTextId = 0xFFFF;

std::wstring windowText(HWND window)
{
    if (!window) return {};
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

BOOL CALLBACK findBox(HWND window, LPARAM found)
{
    wchar_t className[16] = {};
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || !IsWindowVisible(window) ||
        !GetClassNameW(window, className, static_cast<int>(std::size(className))) ||
        std::wcscmp(className, L"#32770") != 0 || !GetDlgItem(window, messageTextId))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void writeUtf8(const std::wstring& text)
{
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                            nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const DWORD timeout = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : 30000;
    const ULONGLONG deadline = GetTickCount64() + timeout;
    do {
        HWND box = nullptr;
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&box));
        if (box) {
            std::wstring text = windowText(GetDlgItem(box, messageTextId));
            writeUtf8(windowText(box) + L"\n" + windowText(GetWindow(box, GW_OWNER)) + L"\n" + text);
            return 0;
        }
        Sleep(20);
    } while (GetTickCount64() < deadline);
    return 1;
}
