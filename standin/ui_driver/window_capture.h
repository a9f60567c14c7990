// Window tests and people look at what a window shows: the client area of a
// window copied into an image and written as PNG, into the pictures folder
// (QK_PICTURES_DIR when set, else "pictures" under the current folder).
//
// The copy comes from the window's own device context after a synchronous
// repaint of the window and all its children, so it holds exactly what the
// window shows. For that the client area must be on screen and uncovered:
// the window is raised to the top of the z-order (not activated) first. A
// window that is hidden, minimised or partly off screen is printed with
// PrintWindow instead, which under Wine leaves out child windows.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/image.h"

namespace qkui {

// A 32-bit top-down DIB section selected into a memory DC; freed on scope exit.
class DibCanvas {
public:
    DibCanvas(int width, int height) : width_(width), height_(height) {
        if (width <= 0 || height <= 0) return;
        dc_ = CreateCompatibleDC(nullptr);
        if (!dc_) return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap_ || !bits) return;
        bits_ = static_cast<std::uint32_t*>(bits);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~DibCanvas() {
        if (dc_ && old_) SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    bool ok() const { return bits_ != nullptr; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }

    void Fill(COLORREF c) {
        if (!ok()) return;
        GdiFlush();
        const std::uint32_t v = ToPixel(c);
        for (std::size_t i = 0, n = static_cast<std::size_t>(width_) * height_; i < n; ++i) bits_[i] = v;
    }
    // The colour at (x, y) as a COLORREF; CLR_INVALID outside.
    COLORREF At(int x, int y) const {
        if (!ok() || x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
        GdiFlush();
        const std::uint32_t v = bits_[static_cast<std::size_t>(y) * width_ + x];
        return RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    }
    qkimg::Image ToImage() const {
        qkimg::Image image(width_, height_, {255, 255, 255});
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const COLORREF c = At(x, y);
                image.Set(x, y, {GetRValue(c), GetGValue(c), GetBValue(c)});
            }
        return image;
    }

private:
    static std::uint32_t ToPixel(COLORREF c) {
        return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
               GetBValue(c);
    }

    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

// True when the whole client area lies on the virtual screen.
inline bool ClientAreaOnScreen(HWND window) {
    RECT rc{};
    if (!GetClientRect(window, &rc)) return false;
    POINT tl{rc.left, rc.top};
    POINT br{rc.right, rc.bottom};
    if (!ClientToScreen(window, &tl) || !ClientToScreen(window, &br)) return false;
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return tl.x >= vx && tl.y >= vy && br.x <= vx + vw && br.y <= vy + vh;
}

// The client area's pixels; nothing when the window has no client area or
// cannot be copied.
inline std::optional<qkimg::Image> CaptureClientArea(HWND window) {
    RECT rc{};
    if (!IsWindow(window) || !GetClientRect(window, &rc) || rc.right <= 0 || rc.bottom <= 0) return std::nullopt;
    DibCanvas canvas(rc.right, rc.bottom);
    if (!canvas.ok()) return std::nullopt;
    canvas.Fill(RGB(255, 255, 255));

    bool copied = false;
    if (IsWindowVisible(window) && !IsIconic(window) && ClientAreaOnScreen(window)) {
        HWND top = GetAncestor(window, GA_ROOT);
        SetWindowPos(top ? top : window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        GdiFlush();
        if (HDC dc = GetDC(window)) {
            copied = BitBlt(canvas.dc(), 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY) != FALSE;
            ReleaseDC(window, dc);
        }
    }
    if (!copied) copied = PrintWindow(window, canvas.dc(), PW_CLIENTONLY) != FALSE;
    if (!copied) return std::nullopt;
    GdiFlush();
    return canvas.ToImage();
}

// QK_PICTURES_DIR when set and not empty, else ./pictures; created when
// missing. Empty when it cannot be created.
inline std::filesystem::path PicturesFolder() {
    std::filesystem::path folder = std::filesystem::current_path() / "pictures";
    wchar_t env[1024];
    const DWORD n = GetEnvironmentVariableW(L"QK_PICTURES_DIR", env, 1024);
    if (n > 0 && n < 1024) folder = std::filesystem::path(std::wstring(env, n));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return {};
    return folder;
}

// Captures the client area into PicturesFolder()/fileName and prints the
// path; the written path, or empty on failure.
inline std::filesystem::path SaveClientAreaPicture(HWND window, const std::string& fileName) {
    const std::optional<qkimg::Image> image = CaptureClientArea(window);
    const std::filesystem::path folder = PicturesFolder();
    if (!image || folder.empty()) return {};
    const std::filesystem::path file = folder / fileName;
    if (!image->WritePng(file.string())) return {};
    std::printf("picture: %s\n", file.string().c_str());
    std::fflush(stdout);
    return file;
}

}  // namespace qkui
