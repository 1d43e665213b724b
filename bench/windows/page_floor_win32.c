/* The least a Windows program can do to show the specimen page: read the
 * finished page's pixels from a file, put them to a plain window with GDI,
 * and end at the first key or at the close. No threads, no decoding, no
 * drawing; the Windows bench measures gridview.exe against this.
 *
 *   page_floor_win32 PAGE.raw
 *
 * PAGE.raw holds 640 x 480 pixels, 0x00RRGGBB each, little-endian, rows top
 * to bottom: in memory exactly a top-down 32-bit BI_RGB bitmap. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

enum { pageWidth = 640, pageHeight = 480 };

static unsigned char* page;
static BITMAPINFO pageInfo;

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC context = BeginPaint(window, &paint);
        SetDIBitsToDevice(context, 0, 0, pageWidth, pageHeight, 0, 0, 0, pageHeight, page, &pageInfo, DIB_RGB_COLORS);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "Usage: %s PAGE.raw\n", argv[0]);
        return 2;
    }
    size_t bytes = (size_t)pageWidth * pageHeight * 4;
    page = malloc(bytes);
    FILE* file = fopen(argv[1], "rb");
    if (!page || !file || fread(page, 1, bytes, file) != bytes) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    fclose(file);
    pageInfo.bmiHeader.biSize = sizeof pageInfo.bmiHeader;
    pageInfo.bmiHeader.biWidth = pageWidth;
    pageInfo.bmiHeader.biHeight = -pageHeight;
    pageInfo.bmiHeader.biPlanes = 1;
    pageInfo.bmiHeader.biBitCount = 32;
    pageInfo.bmiHeader.biCompression = BI_RGB;

    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.lpszClassName = L"page_floor";
    RegisterClassW(&windowClass);
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer = {0, 0, pageWidth, pageHeight};
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    HWND window =
        CreateWindowExW(0, L"page_floor", L"page_floor", style, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                        outer.bottom - outer.top, NULL, NULL, windowClass.hInstance, NULL);
    if (!window) return 2;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);

    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
