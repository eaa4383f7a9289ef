// A screenshot read from a PNG file (through gdk-pixbuf) or given as pixels, with the comparisons
// the desktop tests make: one region against the same region of another shot, within a tolerance
// for anti-aliasing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lirra::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

class Image {
 public:
  Image() = default;
  static Image load(const std::filesystem::path& png);  // empty when unreadable
  // Rows of red, green and blue bytes, top first.
  static Image of_rgb(int width, int height, std::vector<std::uint8_t> rgb);
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0; }
  Rgb at(int x, int y) const;
  void save(const std::filesystem::path& png) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

// How a box of one shot (at a) differs from the same-sized box of another (at b): the number of
// pixels whose largest channel difference exceeds tolerance, and where given, the smallest box
// (relative to a) that holds them.
int pixels_differing(const Image& one, Box a, const Image& other, Box b, int tolerance,
                     Box* where = nullptr);

// Where a colour first appears along a row or column, or -1.
int first_x_of(const Image& image, int y, int from_x, int to_x, bool (*match)(Rgb));
int first_y_of(const Image& image, int x, int from_y, int to_y, bool (*match)(Rgb));

}  // namespace lirra::testing
