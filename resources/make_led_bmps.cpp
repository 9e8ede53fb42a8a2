// Draws the two lamp bitmaps of the "qled" resource collection, red.bmp and
// green.bmp: a shaded round lamp, lit from the upper left, on the light grey
// background of the window. The output is committed beside this file; run
//     make-led-bmps <directory>
// to draw it again (the build has a test that the committed files are what
// this program draws).
//
// Format, as the lamp widget and the resource expect: Windows BMP, 14-byte file
// header and 40-byte information header, 26 x 26 pixels, 24 bits per pixel, no
// compression, 3780 pixels per metre, rows bottom-up, each row padded to 80
// bytes: 54 + 26 * 80 = 2134 bytes.
//
// Only +, -, *, / and sqrt are used on doubles, which IEEE 754 rounds exactly,
// so every platform draws the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSize = 26;                              // width and height in pixels
constexpr int kRowBytes = 80;                          // 26 * 3 = 78, padded to a multiple of 4
constexpr int kPixelOffset = 14 + 40;                  // file header + information header
constexpr int kImageBytes = kSize * kRowBytes;         // 2080
constexpr int kFileBytes = kPixelOffset + kImageBytes; // 2134
constexpr int kPixelsPerMetre = 3780;                  // 96 dpi
constexpr int kSuper = 4;                              // 4 x 4 samples per pixel for a smooth rim

struct Rgb {
    double r, g, b;
};

constexpr Rgb kBackground = {237, 236, 235};

struct Lamp {
    const char *file;
    Rgb highlight; // upper left, where the light falls
    Rgb body;      // the lamp's own colour
    Rgb shadow;    // lower right
};

const Lamp kLamps[] = {
    {"red.bmp", {255, 150, 150}, {230, 0, 0}, {45, 0, 0}},
    {"green.bmp", {110, 200, 110}, {0, 110, 0}, {0, 28, 0}},
};

Rgb mix(const Rgb &a, const Rgb &b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Colour of the disc at (x, y), in pixels from the upper left corner.
Rgb shade(const Lamp &lamp, double x, double y)
{
    const double hx = 8.5, hy = 8.5; // highlight centre
    const double dx = x - hx, dy = y - hy;
    double t = std::sqrt(dx * dx + dy * dy) / 20.0; // 0 at the highlight, ~1 at the far rim
    if (t > 1.0)
        t = 1.0;
    if (t < 0.3)
        return mix(lamp.highlight, lamp.body, t / 0.3);
    return mix(lamp.body, lamp.shadow, (t - 0.3) / 0.7);
}

uint8_t toByte(double v)
{
    if (v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(v + 0.5);
}

void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void drawLamp(const Lamp &lamp, uint8_t *out)
{
    std::memset(out, 0, kFileBytes);
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, kFileBytes);
    put32(out + 10, kPixelOffset);
    uint8_t *info = out + 14;
    put32(info + 0, 40);
    put32(info + 4, kSize);
    put32(info + 8, kSize); // positive height: rows bottom-up
    put16(info + 12, 1);    // planes
    put16(info + 14, 24);   // bits per pixel
    put32(info + 16, 0);    // no compression
    put32(info + 20, kImageBytes);
    put32(info + 24, kPixelsPerMetre);
    put32(info + 28, kPixelsPerMetre);

    const double cx = 13.0, cy = 13.0, radius = 12.0;
    for (int y = 0; y < kSize; ++y) {
        uint8_t *row = out + kPixelOffset + (kSize - 1 - y) * kRowBytes;
        for (int x = 0; x < kSize; ++x) {
            Rgb sum = {0, 0, 0};
            for (int sy = 0; sy < kSuper; ++sy) {
                for (int sx = 0; sx < kSuper; ++sx) {
                    const double px = x + (sx + 0.5) / kSuper, py = y + (sy + 0.5) / kSuper;
                    const double dx = px - cx, dy = py - cy;
                    const Rgb c =
                        dx * dx + dy * dy <= radius * radius ? shade(lamp, px, py) : kBackground;
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            }
            const double n = kSuper * kSuper;
            row[3 * x + 0] = toByte(sum.b / n);
            row[3 * x + 1] = toByte(sum.g / n);
            row[3 * x + 2] = toByte(sum.r / n);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    static uint8_t image[kFileBytes];
    for (const Lamp &lamp : kLamps) {
        drawLamp(lamp, image);
        const std::string path = std::string(argv[1]) + "/" + lamp.file;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::perror(path.c_str());
            return 1;
        }
        const bool ok = std::fwrite(image, 1, kFileBytes, f) == size_t(kFileBytes);
        if (std::fclose(f) != 0 || !ok) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
