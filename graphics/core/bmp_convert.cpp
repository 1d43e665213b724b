/*
 * Turns the bytes of one stored BMP row into 0xAARRGGBB pixels. The RowConverter constructor looks
 * at the row's form once, picks a kernel and prepares what it needs: a palette with its per-byte
 * table, a mask to keep or drop alpha, or shift and multiply constants for each channel. After
 * that convert() only dispatches on the chosen kind and changes no member. The SIMD kernels handle
 * whole groups of pixels and leave the end of the row to the portable ones, so both must give the
 * same pixels.
 */
#include "core/bmp_convert.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace graphics {
namespace {

constexpr Pixel opaque = 0xFF000000;

// Built byte by byte, so it works at any alignment and gives the little-endian value on any host.
std::uint32_t loadU32(const std::uint8_t* at)
{
    return at[0] | static_cast<std::uint32_t>(at[1]) << 8 | static_cast<std::uint32_t>(at[2]) << 16 |
           static_cast<std::uint32_t>(at[3]) << 24;
}

void convertBgrPortable(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count)
{
    for (std::ptrdiff_t x = 0; x < count; ++x)
        out[x] = opaque | static_cast<Pixel>(in[3 * x + 2]) << 16 | static_cast<Pixel>(in[3 * x + 1]) << 8 | in[3 * x];
}

void convertPackedPortable(const PixelWidening& widening, int bytesPerPixel, const std::uint8_t* in, Pixel* out,
                           std::ptrdiff_t count)
{
    // A local copy: stores through out could alias the caller's widening, which would force its
    // constants to be reloaded for each pixel.
    const PixelWidening here = widening;
    if (bytesPerPixel == 2) {
        for (std::ptrdiff_t x = 0; x < count; ++x)
            out[x] = here.apply(in[2 * x] | static_cast<std::uint32_t>(in[2 * x + 1]) << 8);
    } else {
        for (std::ptrdiff_t x = 0; x < count; ++x) out[x] = here.apply(loadU32(in + 4 * x));
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define GRIDVIEW_BMP_SSSE3 1
// Four pixels a shuffle. Each load takes 16 bytes of which 12 are used, so
// it stops while 16 bytes remain in the row; the rest go the portable way.
__attribute__((target("ssse3"))) void convertBgrSsse3(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count)
{
    // Each -1 makes the shuffle write a zero byte, which leaves the top byte of every pixel free
    // for alpha.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    std::ptrdiff_t x = 0;
    // Six pixels left are 18 bytes, enough for a 16-byte load; five are 15, and the load would run
    // past the row. The step is still four, as only 12 bytes are used.
    for (; x + 6 <= count; x += 4) {
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(stored, spread), alpha));
    }
    convertBgrPortable(in + 3 * x, out + x, count - x);
}
#endif

#ifdef __SSE2__
#define GRIDVIEW_BMP_SSE2 1
// Eight 16-bit pixels at a time in 16-bit lanes: every widening step of a
// 16-bit pixel fits 16 bits (a channel under 8 bits times its multiplier is
// below 2^15; a wider one has multiplier 1).
void convertPacked16Sse2(const PixelWidening& widening, const std::uint8_t* in, Pixel* out, std::ptrdiff_t count)
{
    // The two shift counts sit in the low part of a register, as the shift instructions want them,
    // while the mask and multiplier are repeated in all eight lanes.
    struct Lanes {
        __m128i low, valueMask, multiplier, shift;
    };
    const auto lanesOf = [](const ChannelWidening& channel) {
        return Lanes{_mm_cvtsi32_si128(static_cast<int>(channel.low)),
                     _mm_set1_epi16(static_cast<short>(channel.valueMask & 0xFFFF)),
                     _mm_set1_epi16(static_cast<short>(channel.multiplier)),
                     _mm_cvtsi32_si128(static_cast<int>(channel.shift))};
    };
    // The alpha channel is not read here: the constructor makes 16-bit pixels opaque, and the
    // alpha constant below does the same.
    const Lanes red = lanesOf(widening.channels[0]);
    const Lanes green = lanesOf(widening.channels[1]);
    const Lanes blue = lanesOf(widening.channels[2]);
    const __m128i low8 = _mm_set1_epi16(0xFF);
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    const auto widen = [&](__m128i packed, const Lanes& lanes) {
        const __m128i value = _mm_and_si128(_mm_srl_epi16(packed, lanes.low), lanes.valueMask);
        return _mm_and_si128(_mm_srl_epi16(_mm_mullo_epi16(value, lanes.multiplier), lanes.shift), low8);
    };
    std::ptrdiff_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
        // Each pixel is built as two 16-bit halves, 0xGGBB and 0xFFRR. Interleaving them with the
        // green-blue half first gives 0xFFRRGGBB in memory order, four pixels from the low lanes
        // and four from the high ones.
        const __m128i greenBlue = _mm_or_si128(_mm_slli_epi16(widen(packed, green), 8), widen(packed, blue));
        const __m128i alphaRed = _mm_or_si128(widen(packed, red), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(greenBlue, alphaRed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(greenBlue, alphaRed));
    }
    convertPackedPortable(widening, 2, in + 2 * x, out + x, count - x);
}
#endif

}  // namespace

// Works out the constants apply() uses. For the 5-bit mask 0x7C00, low is 10, valueMask 31, copies
// 2, multiplier 1 + 32 = 33 and shift 2, so the full value 31 becomes 31 * 33 >> 2 = 255 and 0
// stays 0. A 10-bit mask gets multiplier 1 and shift 2, which keeps its top 8 bits.
ChannelWidening::ChannelWidening(std::uint32_t mask, std::uint32_t place) : place(place)
{
    // The multiplier stays 0, so a channel without a mask reads as 0.
    if (mask == 0) return;
    low = static_cast<std::uint32_t>(std::countr_zero(mask));
    // A mask with gaps counts as the run from its lowest to its highest bit.
    const std::uint32_t width = 32 - static_cast<std::uint32_t>(std::countl_zero(mask)) - low;
    // Shifted in 64 bits because width can be 32, which a 32-bit shift does not allow.
    valueMask = static_cast<std::uint32_t>((std::uint64_t{1} << width) - 1);
    // Rounded up, so the repeated bits fill at least 8 bits and the shift below cannot go
    // negative.
    const std::uint32_t copies = width >= 8 ? 1 : (8 + width - 1) / width;
    for (std::uint32_t i = 0; i < copies; ++i) multiplier |= 1u << (i * width);
    shift = copies * width - 8;
}

RowConverter::RowConverter(const RowForm& form, Kernels kernels) : bitsPerPixel(form.bitsPerPixel)
{
    const bool fastest = kernels == Kernels::fastest;
    if (bitsPerPixel <= 8) {
        palette = form.palette;
        preparePalette();
        return;
    }
    if (bitsPerPixel == 24) {
        kind = Kind::bgr;
#ifdef GRIDVIEW_BMP_SSSE3
        // Asked at run time, since the kernel is compiled for SSSE3 even when the rest of the
        // program is not.
        if (fastest && __builtin_cpu_supports("ssse3")) kind = Kind::bgrSsse3;
#endif
        return;
    }
    const std::array<std::uint32_t, 4>& masks = form.masks;
    // With these masks the stored value already is 0xAARRGGBB, so no channel needs widening.
    // Without an alpha mask the fourth byte is cleared, giving alpha 0 just as an empty mask does
    // on the packed path.
    if (bitsPerPixel == 32 && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF &&
        (masks[3] == 0xFF000000 || masks[3] == 0)) {
        kind = Kind::bgra;
        keep = masks[3] == 0 ? 0x00FFFFFF : 0xFFFFFFFF;
        return;
    }
    kind = Kind::packed;
    widening.channels = {ChannelWidening(masks[0], 16), ChannelWidening(masks[1], 8), ChannelWidening(masks[2], 0),
                         ChannelWidening(masks[3], 24)};
    if (bitsPerPixel == 16) {
        // 16-bit pixels are always opaque.
        widening.channels[3] = ChannelWidening();
        widening.constant = opaque;
#ifdef GRIDVIEW_BMP_SSE2
        if (fastest) kind = Kind::packed16Sse2;
#endif
    }
}

void RowConverter::convert(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const
{
    switch (kind) {
    case Kind::paletted: convertPaletted(in, out, count); break;
    case Kind::bgr: convertBgrPortable(in, out, count); break;
    // The constructor picks this kind only when the kernel is compiled in, so the empty case is
    // not reached otherwise. The same holds for packed16Sse2.
    case Kind::bgrSsse3:
#ifdef GRIDVIEW_BMP_SSSE3
        convertBgrSsse3(in, out, count);
#endif
        break;
    case Kind::bgra: convertBgra(in, out, count); break;
    case Kind::packed: convertPackedPortable(widening, bitsPerPixel / 8, in, out, count); break;
    case Kind::packed16Sse2:
#ifdef GRIDVIEW_BMP_SSE2
        convertPacked16Sse2(widening, in, out, count);
#endif
        break;
    }
}

void RowConverter::preparePalette()
{
    kind = Kind::paletted;
    // At 8 bits a byte is one index, and the palette itself serves as the table.
    if (bitsPerPixel == 8) return;
    const int perByte = 8 / bitsPerPixel;
    const unsigned indexMask = (1u << bitsPerPixel) - 1;
    // The leftmost pixel is in the highest bits. At 4 bits, value 0x2A fills entries 84 and 85
    // with palette[2] and palette[10].
    for (unsigned value = 0; value < 256; ++value)
        for (int i = 0; i < perByte; ++i)
            byteSpread[value * perByte + i] = palette[(value >> (8 - bitsPerPixel * (i + 1))) & indexMask];
}

void RowConverter::convertPaletted(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const
{
    if (bitsPerPixel == 8) {
        std::ptrdiff_t x = 0;
        // Four indices a load: a byte-wise loop gets vectorised into
        // scattered lane moves by some compilers.
        for (; x + 4 <= count; x += 4) {
            // loadU32 puts the first byte lowest, so the indices come out in row order on any
            // host.
            const std::uint32_t four = loadU32(in + x);
            out[x] = palette[four & 0xFF];
            out[x + 1] = palette[(four >> 8) & 0xFF];
            out[x + 2] = palette[(four >> 16) & 0xFF];
            out[x + 3] = palette[four >> 24];
        }
        for (; x < count; ++x) out[x] = palette[in[x]];
        return;
    }
    if (bitsPerPixel == 4) {
        convertSpread<2>(in, out, count);
    } else {
        convertSpread<8>(in, out, count);
    }
}

// Copies the prepared pixels of each whole byte, then takes what is left from the next one. A
// 1-bit row of 11 pixels copies 8 from in[0] and takes entries 0 to 2 of in[1]. When count is a
// multiple of perByte the last loop does not run, so no byte past the row is read.
template <int perByte>
void RowConverter::convertSpread(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const
{
    const std::ptrdiff_t whole = count / perByte;
    for (std::ptrdiff_t i = 0; i < whole; ++i)
        std::memcpy(out + i * perByte, &byteSpread[in[i] * perByte], sizeof(Pixel) * perByte);
    for (std::ptrdiff_t x = whole * perByte; x < count; ++x) out[x] = byteSpread[in[whole] * perByte + x % perByte];
}

void RowConverter::convertBgra(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const
{
    // Only on a little-endian host do the stored bytes B, G, R, A match a Pixel in memory; others
    // assemble each value below.
    if constexpr (std::endian::native == std::endian::little) {
        if (keep == 0xFFFFFFFF) {
            std::memcpy(out, in, static_cast<std::size_t>(count) * 4);
            return;
        }
    }
    const Pixel keepHere = keep;
    for (std::ptrdiff_t x = 0; x < count; ++x) out[x] = loadU32(in + 4 * x) & keepHere;
}

}  // namespace graphics
