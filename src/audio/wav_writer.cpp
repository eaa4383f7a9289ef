#include "audio/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "runtime/os_error.h"

namespace lirra {
namespace {

constexpr std::uint32_t kRate = 16000;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

Result<WavWriter> WavWriter::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return os_error();
  WavWriter w(fd);
  std::vector<std::uint8_t>& h = w.buffer_;
  put_tag(h, "RIFF");
  put_u32(h, 0);
  put_tag(h, "WAVE");
  put_tag(h, "fmt ");
  put_u32(h, 16);
  put_u16(h, 1);  // PCM
  put_u16(h, 1);  // mono
  put_u32(h, kRate);
  put_u32(h, kRate * 2);  // byte rate
  put_u16(h, 2);          // block align
  put_u16(h, 16);         // bits per sample
  put_tag(h, "data");
  put_u32(h, 0);
  return w;
}

WavWriter::WavWriter(int fd) : fd_(fd) {
  buffer_.reserve(kWavBufferBytes);
}

WavWriter::WavWriter(WavWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      buffer_(std::move(o.buffer_)),
      samples_(std::exchange(o.samples_, 0)) {}

WavWriter& WavWriter::operator=(WavWriter&& o) noexcept {
  if (this != &o) {
    finalize_wav();
    fd_ = std::exchange(o.fd_, -1);
    buffer_ = std::move(o.buffer_);
    samples_ = std::exchange(o.samples_, 0);
  }
  return *this;
}

void WavWriter::append(const AudioChunk& chunk) {
  for (const std::int16_t s : chunk.samples) {
    const auto u = static_cast<std::uint16_t>(s);
    if (!put(static_cast<std::uint8_t>(u & 0xff), static_cast<std::uint8_t>(u >> 8))) return;
  }
  samples_ += static_cast<std::uint32_t>(kChunkSamples);  // wraps like the header sizes
}

bool WavWriter::put(std::uint8_t lo, std::uint8_t hi) {
  if (buffer_.size() + 2 > kWavBufferBytes && !flush_buffer()) return false;
  buffer_.push_back(lo);
  buffer_.push_back(hi);
  return true;
}

// Whatever did reach the file leaves the buffer, so a retry continues where the write stopped.
bool WavWriter::flush_buffer() {
  std::size_t done = 0;
  bool ok = true;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(done));
  return ok;
}

bool WavWriter::write_at(off_t offset, std::uint32_t value) {
  if (::lseek(fd_, offset, SEEK_SET) != offset) return false;
  std::array<std::uint8_t, 4> bytes;
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void WavWriter::finalize_wav() {
  if (fd_ < 0) return;
  const WavSizes sizes = wav_sizes(samples_);
  if (flush_buffer() && write_at(4, sizes.riff)) write_at(40, sizes.data);
  if (!buffer_.empty()) flush_buffer();  // one more try after a failed flush
  ::close(fd_);
  fd_ = -1;
}

}  // namespace lirra
