// A small RGB image with even-odd polygon filling and a PNG writer, so the
// demo and the benchmarks can write pictures without an image library.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/portable/geom_types.h"

namespace qkimg {

using qne::Vertex;
using Polygon = qne::Ring;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Row-major pixel buffer of w_ by h_ with the origin at the top left.
class Image {
public:
    // Sizes below one are raised to one, so the buffer is never empty.
    Image(int w, int h, Rgb background) : w_(std::max(w, 1)), h_(std::max(h, 1)) {
        px_.assign(static_cast<size_t>(w_) * h_, background);
    }
    int width() const { return w_; }
    int height() const { return h_; }
    // Unlike Set, at does not check bounds; callers must pass coordinates inside the image.
    Rgb at(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }

    void Set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<size_t>(y) * w_ + x] = c;
    }

    // Fills the even-odd inside of the rings, sampling pixel centres; image
    // coordinates (y down).
    void FillRings(const std::vector<Polygon>& rings, Rgb c) {
        // The vertical extent of all vertices. With no vertices minY stays above maxY and nothing
        // is filled.
        double minY = 1e300, maxY = -1e300;
        for (const Polygon& r : rings)
            for (const Vertex& p : r) {
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        if (!(minY <= maxY)) return;
        const int y0 = std::max(0, static_cast<int>(std::floor(minY)));
        const int y1 = std::min(h_ - 1, static_cast<int>(std::ceil(maxY)));
        std::vector<double> xs;
        for (int y = y0; y <= y1; ++y) {
            // Samples each row at its pixel centre. An edge counts only when exactly one endpoint
            // lies above sy. A shared vertex is then counted once, horizontal edges are skipped,
            // and the division never has a zero denominator.
            const double sy = y + 0.5;
            xs.clear();
            for (const Polygon& r : rings)
                for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
                    if ((r[i].y > sy) != (r[j].y > sy))
                        xs.push_back(r[i].x + (sy - r[i].y) * (r[j].x - r[i].x) / (r[j].y - r[i].y));
            std::sort(xs.begin(), xs.end());
            // Sorted crossings pair into even-odd spans. A pixel is filled when its centre x+0.5
            // lies within the span, so 2.3 to 5.6 gives xa ceil(1.8)=2 and xb floor(5.1)=5.
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                const int xa = std::max(0, static_cast<int>(std::ceil(xs[k] - 0.5)));
                const int xb = std::min(w_ - 1, static_cast<int>(std::floor(xs[k + 1] - 0.5)));
                for (int x = xa; x <= xb; ++x) px_[static_cast<size_t>(y) * w_ + x] = c;
            }
        }
    }

    // Takes one step per pixel along the longer axis, capped at 100000. A zero-length line sets
    // one pixel, and Set drops points off the image.
    void Line(Vertex a, Vertex b, Rgb c) {
        const double n = std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
        const int steps = static_cast<int>(std::min(n, 100000.0));
        for (int i = 0; i <= steps; ++i) {
            const double t = steps ? static_cast<double>(i) / steps : 0.0;
            Set(static_cast<int>(std::floor(a.x + t * (b.x - a.x))),
                static_cast<int>(std::floor(a.y + t * (b.y - a.y))), c);
        }
    }

    // j starts at the last vertex, so each ring is closed back to its first point.
    void Outline(const std::vector<Polygon>& rings, Rgb c) {
        for (const Polygon& r : rings)
            for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) Line(r[j], r[i], c);
    }

    // PNG, 8-bit RGB, zlib stored blocks (no compression needed for pictures
    // this size); false when the file cannot be written.
    bool WritePng(const std::string& path) const {
        std::vector<uint8_t> raw;
        raw.reserve(static_cast<size_t>(h_) * (1 + 3 * static_cast<size_t>(w_)));
        for (int y = 0; y < h_; ++y) {
            // Each row starts with filter type 0, meaning unfiltered, as PNG requires.
            raw.push_back(0);
            for (int x = 0; x < w_; ++x) {
                const Rgb& p = px_[static_cast<size_t>(y) * w_ + x];
                raw.insert(raw.end(), {p.r, p.g, p.b});
            }
        }
        std::vector<uint8_t> z{0x78, 0x01};
        // Stored deflate blocks hold at most 65535 bytes. The off == 0 test forces at least one
        // block. Each block has a final-flag byte, then LEN and its complement NLEN,
        // little-endian.
        for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
            const size_t n = std::min<size_t>(65535, raw.size() - off);
            const bool last = off + n >= raw.size();
            z.push_back(last ? 1 : 0);
            z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)});
            z.insert(z.end(), raw.begin() + off, raw.begin() + off + n);
            if (last) break;
        }
        // Adler-32 of the uncompressed bytes, appended big-endian to end the zlib stream.
        uint32_t a = 1, b = 0;
        for (uint8_t v : raw) {
            a = (a + v) % 65521;
            b = (b + a) % 65521;
        }
        Put32(z, (b << 16) | a);

        std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::vector<uint8_t> ihdr;
        Put32(ihdr, static_cast<uint32_t>(w_));
        Put32(ihdr, static_cast<uint32_t>(h_));
        // Bit depth 8 and the RGB colour type, matching the comment above, then zero compression,
        // filter and interlace methods.
        ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
        Chunk(out, "IHDR", ihdr);
        Chunk(out, "IDAT", z);
        Chunk(out, "IEND", {});
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        // A failed close also counts as failure.
        return std::fclose(f) == 0 && ok;
    }

private:
    // Appends x big-endian, as PNG lengths and checksums are stored.
    static void Put32(std::vector<uint8_t>& v, uint32_t x) {
        v.insert(v.end(), {static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16),
                           static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)});
    }
    // The lookup table is built once, on the first call. Callers pass the starting value and
    // invert the result themselves.
    static uint32_t Crc(const uint8_t* p, size_t n, uint32_t c) {
        static const std::array<uint32_t, 256> table = [] {
            std::array<uint32_t, 256> t{};
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t k = i;
                for (int j = 0; j < 8; ++j) k = (k & 1) ? 0xEDB88320u ^ (k >> 1) : k >> 1;
                t[i] = k;
            }
            return t;
        }();
        for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xff] ^ (c >> 8);
        return c;
    }
    // Writes length, type and data, then a CRC over type and data only; start skips the length
    // field.
    static void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
        Put32(out, static_cast<uint32_t>(data.size()));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        const uint32_t crc = Crc(out.data() + start, out.size() - start, 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
        Put32(out, crc);
    }

    int w_, h_;
    std::vector<Rgb> px_;
};

// A pleasant colour per index, for telling parts apart.
inline Rgb Palette(size_t i) {
    static const Rgb colours[] = {{0x8d, 0xb6, 0xe0}, {0xf2, 0xb1, 0x79}, {0x9c, 0xd3, 0x9c},
                                  {0xe8, 0x9a, 0xa6}, {0xc3, 0xa9, 0xe0}, {0xe6, 0xd3, 0x7a},
                                  {0x86, 0xcf, 0xc8}, {0xd9, 0xb0, 0x8c}};
    // The index wraps modulo the eight colours.
    return colours[i % (sizeof(colours) / sizeof(colours[0]))];
}

}  // namespace qkimg
