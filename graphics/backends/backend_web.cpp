// The browser back end: the screen is a canvas of the page the program runs
// in (Module.canvas), built with Emscripten. A browser has one thread for
// the page and the program alike, so there is no window thread here: the
// program's key wait hands the thread to the browser (Asyncify) and the
// page's events, the canvas's updates among them, run meanwhile. Rows the
// program changes are put on the canvas on the next animation frame, or at
// once when it goes to wait, whichever comes first, so the page it drew
// shows with the browser's next frame.
//
// Crisp on every screen: with k the largest whole number not above
// devicePixelRatio (at least 1), the canvas holds k x k of its pixels for
// each of the frame's and is sized in CSS pixels so that each of its pixels
// is one of the screen's, so the browser never resamples it.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/backend.h"
#include "keys/web_keys.h"

namespace graphics {

namespace {

// The key event the page hands over: its key and code, UTF-8, each cut to
// what fits; no key value or code is anywhere near as long.
constexpr int keyTextBytes = 64;
char eventKey[keyTextBytes];
char eventCode[keyTextBytes];

// clang-format off
// Sets the canvas up and listens to the page; 0 when there is no canvas.
// Every key that reaches the canvas while the screen is open is the
// program's, kept from the browser (F5, F10, Alt), as a window keeps its keys.
EM_JS(int, gridviewWebAttach, (int width, int height, const char* title, char* key, char* code, int textBytes), {
    const canvas = Module['canvas'];
    const context = canvas && canvas.getContext ? canvas.getContext('2d', {alpha: false}) : null;
    if (!context) return 0;
    const screen = {canvas: canvas, context: context, width: width, height: height, scale: 0,
                    frameRequest: 0, resume: null, media: null};
    screen.onKey = function(event) {
        event.preventDefault();
        if (event.type !== 'keydown') return;
        stringToUTF8(event.key || "", key, textBytes);
        stringToUTF8(event.code || "", code, textBytes);
        const altGraph = event.getModifierState && event.getModifierState('AltGraph');
        _gridviewWebKey((event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (altGraph ? 4 : 0));
        screen.wake();
    };
    screen.wake = function() {
        const resume = screen.resume;
        screen.resume = null;
        if (resume) resume();
    };
    screen.close = function() {
        _gridviewWebClose();
        screen.wake();
    };
    screen.watchScale = function() {
        if (screen.media) screen.media.removeEventListener('change', screen.onScale);
        screen.media = matchMedia('(resolution: ' + devicePixelRatio + 'dppx)');
        screen.media.addEventListener('change', screen.onScale);
    };
    screen.onScale = function() {
        screen.watchScale();
        _gridviewWebRescale();
    };
    canvas.addEventListener('keydown', screen.onKey);
    canvas.addEventListener('keyup', screen.onKey);
    screen.watchScale();
    Module['gridviewRequestClose'] = screen.close;
    Module['gridviewScreen'] = screen;
    if (!canvas.hasAttribute('tabindex')) canvas.tabIndex = 0;
    document.title = UTF8ToString(title);
    return 1;
});

// Sizes the canvas for the screen's scale now, black, and gives the scale.
// Setting the size clears it, to black as its context is opaque. A style
// is only set when it changes: the page's own sizes fit whole scales, and
// an unchanged canvas needs no new layout before it is shown.
EM_JS(int, gridviewWebSize, (), {
    const screen = Module['gridviewScreen'];
    const ratio = devicePixelRatio || 1;
    const scale = Math.max(1, Math.floor(ratio));
    const canvas = screen.canvas;
    const style = {width: (screen.width * scale / ratio) + 'px', height: (screen.height * scale / ratio) + 'px',
                   imageRendering: 'pixelated'};
    screen.scale = scale;
    canvas.width = screen.width * scale;
    canvas.height = screen.height * scale;
    for (const name in style) if (canvas.style[name] !== style[name]) canvas.style[name] = style[name];
    return scale;
});

// The canvas takes the keyboard, once sized.
EM_JS(void, gridviewWebFocus, (), {
    Module['gridviewScreen'].canvas.focus({preventScroll: true});
});

// Puts rows of canvas pixels (RGBA bytes) at canvas row top.
EM_JS(void, gridviewWebPut, (int top, int rowCount, const std::uint8_t* rgba), {
    const screen = Module['gridviewScreen'];
    const width = screen.canvas.width;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * rowCount * 4);
    screen.context.putImageData(new ImageData(bytes, width, rowCount), 0, top);
    if (!performance.getEntriesByName('gridview-first-frame').length) performance.mark('gridview-first-frame');
});

// Asks for gridviewWebPresent on the next animation frame, once.
EM_JS(void, gridviewWebRequestFrame, (), {
    const screen = Module['gridviewScreen'];
    if (screen.frameRequest) return;
    screen.frameRequest = requestAnimationFrame(function() {
        screen.frameRequest = 0;
        _gridviewWebPresent();
    });
});

// Hands the thread to the browser until the page's next key, close or
// change of scale. Resumed through callUserCallback, so the program's end
// (an exit from within) is the runtime's own and not an uncaught error.
EM_JS(void, gridviewWebSleep, (), {
    Asyncify.handleSleep(function(wakeUp) {
        Module['gridviewScreen'].resume = function() { callUserCallback(wakeUp); };
    });
});

EM_JS(void, gridviewWebDetach, (), {
    const screen = Module['gridviewScreen'];
    if (screen.frameRequest) cancelAnimationFrame(screen.frameRequest);
    screen.canvas.removeEventListener('keydown', screen.onKey);
    screen.canvas.removeEventListener('keyup', screen.onKey);
    if (screen.media) screen.media.removeEventListener('change', screen.onScale);
    delete Module['gridviewScreen'];
    delete Module['gridviewRequestClose'];
});
// clang-format on

class WebBackend;
WebBackend* openBackend = nullptr;  // the page's events go to it

class WebBackend : public Backend {
public:
    explicit WebBackend(Frame& frame) : frame(frame)
    {
        openBackend = this;
        scale = gridviewWebSize();
        gridviewWebFocus();
    }

    ~WebBackend() override
    {
        // The canvas keeps the last picture, all of it.
        present();
        gridviewWebDetach();
        openBackend = nullptr;
    }

    WebBackend(const WebBackend&) = delete;
    WebBackend& operator=(const WebBackend&) = delete;

    void wake() override { gridviewWebRequestFrame(); }

    // What the program drew before it went to wait is shown at once, as
    // every back end does; later changes go on the next animation frame.
    void waitForKeyOrClose(Frame& waiting) override
    {
        present();
        while (!waiting.waitHasEnded()) gridviewWebSleep();
    }

    void onKey(int flags)
    {
        KeyPress press = translateWebKey(eventKey, eventCode, flags & 1, flags & 2, flags & 4);
        if (keyEndsWait(press)) frame.latchKey();
    }

    void onClose() { frame.requestClose(); }

    // The changed rows go on the canvas in one piece, from the first to the
    // last, with the unchanged ones between them as they are: a page of
    // text changes every line but the pixel row between two, and one
    // putImageData costs less than one a run of rows.
    void present()
    {
        int spanFirst = -1;
        int spanEnd = 0;
        frame.takeChangedRows([&](int firstRow, int rowCount, const Pixel* rows) {
            const int from = spanFirst < 0 ? firstRow : spanEnd;
            if (spanFirst < 0) spanFirst = firstRow;
            const Pixel* fromRow = rows - static_cast<std::ptrdiff_t>(firstRow - from) * frame.width();
            convert(from - spanFirst, firstRow + rowCount - from, fromRow);
            spanEnd = firstRow + rowCount;
        });
        if (spanFirst >= 0) put(spanFirst, spanEnd - spanFirst);
    }

    void rescale()
    {
        scale = gridviewWebSize();
        frame.takeAllRows([&](int firstRow, int rowCount, const Pixel* rows) {
            convert(0, rowCount, rows);
            put(firstRow, rowCount);
        });
    }

private:
    // Frame rows first .. first + rowCount - 1 (rows) into canvasRows, as
    // rows at offset onward: 0x00RRGGBB becomes the canvas's R, G, B, A
    // bytes, each pixel k times across and each row k times down.
    void convert(int offset, int rowCount, const Pixel* rows)
    {
        const auto width = static_cast<std::size_t>(frame.width());
        const auto k = static_cast<std::size_t>(scale);
        const std::size_t canvasWidth = width * k;
        const std::size_t start = canvasWidth * k * static_cast<std::size_t>(offset);
        canvasRows.resize(start + canvasWidth * k * static_cast<std::size_t>(rowCount));
        std::uint32_t* out = canvasRows.data() + start;
        for (int y = 0; y < rowCount; ++y) {
            const Pixel* in = rows + static_cast<std::size_t>(y) * width;
            std::uint32_t* line = out;
            for (std::size_t x = 0; x < width; ++x) {
                Pixel p = in[x];
                std::uint32_t rgba = 0xFF000000u | (p & 0x00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
                for (std::size_t i = 0; i < k; ++i) *out++ = rgba;
            }
            for (std::size_t i = 1; i < k; ++i, out += canvasWidth) std::copy(line, line + canvasWidth, out);
        }
    }

    // The first rowCount frame rows of canvasRows, at frame row firstRow.
    void put(int firstRow, int rowCount)
    {
        gridviewWebPut(firstRow * scale, rowCount * scale, reinterpret_cast<const std::uint8_t*>(canvasRows.data()));
    }

    Frame& frame;
    int scale = 1;
    std::vector<std::uint32_t> canvasRows;
};

}  // namespace

std::unique_ptr<Backend> openWebBackend(Frame& frame)
{
    if (!gridviewWebAttach(frame.width(), frame.height(), frame.title().c_str(), eventKey, eventCode, keyTextBytes)) {
        frame.explainNoWindow("web: the page has no canvas");
        return nullptr;
    }
    return std::make_unique<WebBackend>(frame);
}

}  // namespace graphics

// The page's events, called from the listeners gridviewWebAttach sets.
extern "C" {

EMSCRIPTEN_KEEPALIVE void gridviewWebKey(int flags)
{
    if (graphics::openBackend) graphics::openBackend->onKey(flags);
}

EMSCRIPTEN_KEEPALIVE void gridviewWebClose()
{
    if (graphics::openBackend) graphics::openBackend->onClose();
}

EMSCRIPTEN_KEEPALIVE void gridviewWebPresent()
{
    if (graphics::openBackend) graphics::openBackend->present();
}

EMSCRIPTEN_KEEPALIVE void gridviewWebRescale()
{
    if (graphics::openBackend) graphics::openBackend->rescale();
}
}
