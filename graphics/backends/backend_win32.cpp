// The Win32 window back end: a plain window with a caption, the system menu
// and a minimize box, and GDI to put pixels in it. The window thread sleeps
// in GetMessage; wake() posts it a message, after which it copies the
// changed rows under the frame's lock and puts each band with
// SetDIBitsToDevice once the lock is let go.
//
// Keys that end the wait are read from WM_KEYDOWN and WM_SYSKEYDOWN. The
// system's own handling of the Alt and F10 keys (the menu loop, the beep of
// an Alt+letter no menu takes) is left out; Alt+F4 and the system menu still
// reach WM_CLOSE, which is the close request.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend.h"
#include "core/window_thread.h"
#include "keys/key_rule.h"
#include "keys/win32_keys.h"

namespace graphics {

namespace {

constexpr UINT wakeMessage = WM_APP + 1;
constexpr UINT showMessageMessage = WM_APP + 2;  // lParam: the text, as a const std::wstring*
// Sent to a per-monitor DPI aware window: WM_DPICHANGED (Windows 8.1 on) and
// WM_GETDPISCALEDSIZE (Windows 10 1703 on), whose names the headers give
// only to builds for those versions.
constexpr UINT dpiChangedMessage = 0x02E0;
constexpr UINT dpiScaledSizeMessage = 0x02E4;
// The icon the resource script gives every executable (cmake/windows).
constexpr WORD programIconId = 1;
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD windowExStyle = 0;
constexpr wchar_t windowClassName[] = L"gridview";

std::wstring widen(const std::string& text)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

class Win32Backend final : public Backend {
public:
    explicit Win32Backend(Frame& frame)
        : frame(frame), shown(static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height()), 0)
    {
    }

    ~Win32Backend() override
    {
        windowThread.stop([this] { wake(); });
    }

    bool start()
    {
        return windowThread.start([this](WindowThread& thread) { run(thread); });
    }

    void wake() override
    {
        if (HWND target = window.load()) PostMessageW(target, wakeMessage, 0, 0);
    }

    // Windows destroys a process's windows when it ends.
    bool windowGoesWithProcess() const override { return true; }

    // The box runs on the window thread, where its owner lives; its modal
    // loop goes on painting the window meanwhile.
    bool showMessage(std::string_view text) override
    {
        HWND target = window.load();
        if (!target) return false;
        const std::wstring wide = widen(std::string(text));
        SendMessageW(target, showMessageMessage, 0, reinterpret_cast<LPARAM>(&wide));
        return true;
    }

private:
    static LRESULT CALLBACK windowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
        }
        auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
        if (!backend) return DefWindowProcW(handle, message, wParam, lParam);
        return backend->handle(handle, message, wParam, lParam);
    }

    static bool registerWindowClass(HINSTANCE instance)
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hIcon = programIcon(instance, GetSystemMetrics(SM_CXICON));
        windowClass.hIconSm = programIcon(instance, GetSystemMetrics(SM_CXSMICON));
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = windowClassName;
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }

    // The program's own icon at the size asked for, or Windows' plain one
    // in a program built without it.
    static HICON programIcon(HINSTANCE instance, int size)
    {
        if (auto* icon = static_cast<HICON>(
                LoadImageW(instance, MAKEINTRESOURCEW(programIconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)))
            return icon;
        return LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    }

    // The pixels are the screen's own (the manifest makes the program per
    // monitor DPI aware), so the client area is the frame's size on any
    // monitor, never stretched: the outer size is whatever the frame of the
    // window needs around it at the window's DPI. Measured rather than
    // worked out, which holds on every Windows.
    void fitClientArea(HWND handle)
    {
        RECT client{};
        RECT outer{};
        if (!GetClientRect(handle, &client) || !GetWindowRect(handle, &outer)) return;
        int missingWidth = frame.width() - (client.right - client.left);
        int missingHeight = frame.height() - (client.bottom - client.top);
        if (missingWidth == 0 && missingHeight == 0) return;
        SetWindowPos(handle, nullptr, 0, 0, outer.right - outer.left + missingWidth,
                     outer.bottom - outer.top + missingHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The outer size around the frame at a DPI, as Windows 10 1607 and later
    // work it out; false before them.
    bool outerSizeAt(UINT dpi, SIZE& size) const
    {
        using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
        static const auto adjust = reinterpret_cast<AdjustForDpi>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
        RECT outer{0, 0, frame.width(), frame.height()};
        if (!adjust || !adjust(&outer, windowStyle, FALSE, windowExStyle, dpi)) return false;
        size = {outer.right - outer.left, outer.bottom - outer.top};
        return true;
    }

    // The outer size is worked out from the style, so the client area is
    // exactly the frame's; the window is centred in the work area.
    HWND createWindow()
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        if (!registerWindowClass(instance)) return nullptr;
        RECT outer{0, 0, frame.width(), frame.height()};
        AdjustWindowRectEx(&outer, windowStyle, FALSE, windowExStyle);
        int outerWidth = outer.right - outer.left;
        int outerHeight = outer.bottom - outer.top;
        RECT workArea{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
        int x = workArea.left + std::max(0L, (workArea.right - workArea.left - outerWidth) / 2);
        int y = workArea.top + std::max(0L, (workArea.bottom - workArea.top - outerHeight) / 2);
        return CreateWindowExW(windowExStyle, windowClassName, widen(frame.title()).c_str(), windowStyle, x, y,
                               outerWidth, outerHeight, nullptr, nullptr, instance, this);
    }

    void run(WindowThread& thread)
    {
        HWND handle = createWindow();
        if (!handle) {
            frame.explainNoWindow("win32: no window could be created (error " + std::to_string(GetLastError()) + ")");
            return;
        }
        // Made on a monitor whose scale is not the system's, its frame is
        // not the one the size was worked out for.
        fitClientArea(handle);
        ShowWindow(handle, SW_SHOW);
        SetForegroundWindow(handle);
        SetFocus(handle);
        UpdateWindow(handle);
        window.store(handle);
        thread.windowOpened();

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        window.store(nullptr);
        DestroyWindow(handle);
    }

    LRESULT handle(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case wakeMessage:
            // Also reached inside a modal loop (a drag of the caption), which
            // WM_QUIT ends as well.
            if (windowThread.stopRequested()) {
                PostQuitMessage(0);
            } else {
                showChangedRows(handle);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC context = BeginPaint(handle, &paint);
            int top = std::clamp(static_cast<int>(paint.rcPaint.top), 0, frame.height());
            int bottom = std::clamp(static_cast<int>(paint.rcPaint.bottom), top, frame.height());
            putRows(context, top, bottom - top);
            EndPaint(handle, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            std::array<std::uint8_t, 256> keyState{};
            GetKeyboardState(keyState.data());
            auto virtualKey = static_cast<unsigned>(wParam);
            bool typesCharacter = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_CHAR) != 0;
            if (keyEndsWait(translateWin32Key(virtualKey, keyState, typesCharacter))) frame.latchKey();
            // The system's handling of a system key is what turns Alt+F4 into
            // a close.
            break;
        }
        case WM_SYSCHAR:
            // Alt+Space opens the system menu; Alt with anything else would
            // look for a menu mnemonic, find none and beep.
            if (wParam != L' ') return 0;
            break;
        case WM_SYSCOMMAND:
            // Alt or F10 alone would enter the menu loop and hold the keys.
            if ((wParam & 0xFFF0) == SC_KEYMENU && lParam != L' ') return 0;
            break;
        case WM_CLOSE:
            // The window goes when the program ends, not before.
            frame.requestClose();
            return 0;
        case dpiScaledSizeMessage: {
            // Moving to a monitor of another scale: the client area stays as
            // it is, only the frame around it scales.
            SIZE size{};
            if (!outerSizeAt(static_cast<UINT>(wParam), size)) return FALSE;
            *reinterpret_cast<SIZE*>(lParam) = size;
            return TRUE;
        }
        case dpiChangedMessage: {
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(handle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                         suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
            fitClientArea(handle);
            return 0;
        }
        case showMessageMessage: {
            const auto& text = *reinterpret_cast<const std::wstring*>(lParam);
            MessageBoxW(handle, text.c_str(), widen(frame.title()).c_str(), MB_OK | MB_ICONERROR);
            return 0;
        }
        default: break;
        }
        return DefWindowProcW(handle, message, wParam, lParam);
    }

    void showChangedRows(HWND handle)
    {
        changedRuns.clear();
        frame.takeChangedRows([&](int firstRow, int rowCount, const Pixel* pixels) {
            std::memcpy(shown.data() + static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(frame.width()),
                        pixels,
                        static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(frame.width()) * sizeof(Pixel));
            changedRuns.push_back({firstRow, rowCount});
        });
        if (changedRuns.empty()) return;
        HDC context = GetDC(handle);
        for (const RowRun& run : changedRuns) putRows(context, run.firstRow, run.rowCount);
        ReleaseDC(handle, context);
    }

    // 0xAARRGGBB pixels are, in memory, the blue, green, red, unused bytes
    // of a 32-bit BI_RGB bitmap; a negative height makes it top-down.
    void putRows(HDC context, int firstRow, int rowCount)
    {
        if (rowCount <= 0) return;
        BITMAPINFO band{};
        band.bmiHeader.biSize = sizeof band.bmiHeader;
        band.bmiHeader.biWidth = frame.width();
        band.bmiHeader.biHeight = -rowCount;
        band.bmiHeader.biPlanes = 1;
        band.bmiHeader.biBitCount = 32;
        band.bmiHeader.biCompression = BI_RGB;
        const Pixel* rows = shown.data() + static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(frame.width());
        SetDIBitsToDevice(context, 0, firstRow, static_cast<DWORD>(frame.width()), static_cast<DWORD>(rowCount), 0, 0,
                          0, static_cast<UINT>(rowCount), rows, &band, DIB_RGB_COLORS);
    }

    Frame& frame;
    std::vector<Pixel> shown;  // what the window shows; only the window thread touches it
    std::vector<RowRun> changedRuns;
    std::atomic<HWND> window{nullptr};
    WindowThread windowThread;  // last: joined before the members above go
};

}  // namespace

std::unique_ptr<Backend> openWin32Backend(Frame& frame)
{
    auto backend = std::make_unique<Win32Backend>(frame);
    if (!backend->start()) return nullptr;
    return backend;
}

}  // namespace graphics
