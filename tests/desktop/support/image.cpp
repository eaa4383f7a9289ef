/*
 * Holds screenshots as packed RGB bytes, three per pixel, row after row with no padding, whether
 * read from a PNG or given as bytes, and answers the pixel questions the desktop tests ask. The
 * scans and the box comparison all read through at(), so a position off the image yields the
 * colour -1,-1,-1, which matches no real colour and counts as differing from any real pixel.
 */
#include "desktop/support/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>

namespace lirra::testing {

Image Image::load(const std::filesystem::path& png) {
  Image out;
  GdkPixbuf* p = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!p) return out;
  out.width_ = gdk_pixbuf_get_width(p);
  out.height_ = gdk_pixbuf_get_height(p);
  // Pixbuf rows may be padded and may carry alpha, so each pixel is found by rowstride and channel
  // count and only its first three bytes are kept.
  const int stride = gdk_pixbuf_get_rowstride(p), channels = gdk_pixbuf_get_n_channels(p);
  const guchar* px = gdk_pixbuf_read_pixels(p);
  out.rgb_.resize(static_cast<std::size_t>(out.width_) * out.height_ * 3);
  for (int y = 0; y < out.height_; ++y)
    for (int x = 0; x < out.width_; ++x)
      for (int c = 0; c < 3; ++c)
        out.rgb_[(static_cast<std::size_t>(y) * out.width_ + x) * 3 + c] =
            px[y * stride + x * channels + c];
  g_object_unref(p);
  return out;
}

Image Image::of_rgb(int width, int height, std::vector<std::uint8_t> rgb) {
  Image out;
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return out;
  out.width_ = width;
  out.height_ = height;
  out.rgb_ = std::move(rgb);
  return out;
}

Rgb Image::at(int x, int y) const {
  // Off the image: a colour no 8-bit channel can hold.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
  const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
  return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

void Image::save(const std::filesystem::path& png) const {
  if (empty()) return;
  // The pixbuf borrows rgb_ without copying it and frees nothing (no destroy function), so it is
  // unreferenced before this image can change.
  GdkPixbuf* p = gdk_pixbuf_new_from_data(rgb_.data(), GDK_COLORSPACE_RGB, FALSE, 8, width_,
                                          height_, width_ * 3, nullptr, nullptr);
  gdk_pixbuf_save(p, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
}

int pixels_differing(const Image& one, Box a, const Image& other, Box b, int tolerance,
                     Box* where) {
  int differing = 0, left = a.w, top = a.h, right = -1, bottom = -1;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      const Rgb p = one.at(a.x + x, a.y + y), q = other.at(b.x + x, b.y + y);
      const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      if (d <= tolerance) continue;
      ++differing;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  if (where) *where = differing ? Box{left, top, right - left + 1, bottom - top + 1} : Box{};
  return differing;
}

int first_x_of(const Image& image, int y, int from_x, int to_x, bool (*match)(Rgb)) {
  const int step = from_x <= to_x ? 1 : -1;
  // to_x + step is one past the end in the scan's direction, so both ends are visited: from 5 to 3
  // checks 5, 4 and 3.
  for (int x = from_x; x != to_x + step; x += step)
    if (match(image.at(x, y))) return x;
  return -1;
}

int first_y_of(const Image& image, int x, int from_y, int to_y, bool (*match)(Rgb)) {
  const int step = from_y <= to_y ? 1 : -1;
  for (int y = from_y; y != to_y + step; y += step)
    if (match(image.at(x, y))) return y;
  return -1;
}

}  // namespace lirra::testing
