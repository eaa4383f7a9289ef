#include "audio/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/fd.h"
#include "runtime/os_error.h"

namespace lirra {
namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint64_t kChunkBytes = kChunkSamples * 2;

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(v >> shift));
}

// The header for the whole chunks among `bytes` bytes of samples.
std::uint32_t whole_chunk_samples(std::uint64_t bytes) {
  return static_cast<std::uint32_t>(bytes / kChunkBytes * kChunkSamples);  // wraps like the sizes
}

}  // namespace

std::string wav_header(std::uint32_t samples) {
  const WavSizes sizes = wav_sizes(samples);
  std::string h = "RIFF";
  put_u32(h, sizes.riff);
  h += "WAVEfmt ";
  put_u32(h, 16);
  put_u16(h, 1);  // PCM
  put_u16(h, 1);  // mono
  put_u32(h, kRate);
  put_u32(h, kRate * 2);  // byte rate
  put_u16(h, 2);          // block align
  put_u16(h, 16);         // bits per sample
  h += "data";
  put_u32(h, sizes.data);
  return h;
}

namespace detail {

// The open recording, shared by its writer (the processing thread) and the checkpoint's sync.
struct WavState {
  std::mutex mu;
  std::filesystem::path path;
  int fd = -1;  // -1 once stopped: finished, or cut at a failure
  std::vector<std::uint8_t> buffer;
  std::uint32_t samples = 0;  // chunks appended in full; after a failure, those kept
  std::uint64_t written = 0;  // bytes that reached the file, the header's included
  RecordingFailureHandler on_failure;

  // Whatever did reach the file leaves the buffer.
  bool flush_buffer() {
    std::size_t done = 0;
    bool ok = true;
    while (done < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    written += done;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(done));
    return ok;
  }

  // The header true to the samples in the file, flushed to the disk. A file that cannot take it
  // (a pipe) keeps what it has.
  void write_sizes() {
    (void)pwrite_all(fd, wav_header(samples), 0);
    (void)::fdatasync(fd);
  }

  // A failed write with the system's code: the file cut back to its whole chunks with a true
  // header, or removed when it has none; nothing more is written. Answers the handler's call.
  std::function<void()> stop_at_failure(int code) {
    const std::uint32_t kept =
        written >= kWavHeaderBytes ? whole_chunk_samples(written - kWavHeaderBytes) : 0;
    samples = kept;
    if (kept == 0) {
      ::unlink(path.c_str());
    } else {
      (void)::ftruncate(fd, static_cast<off_t>(kWavHeaderBytes + std::uint64_t{kept} * 2));
      write_sizes();
    }
    ::close(fd);
    fd = -1;
    buffer = {};
    if (!on_failure) return {};
    return [handler = on_failure, text = os_error_text(code), kept] { handler(text, kept); };
  }

  void finish() {
    if (!flush_buffer()) {
      if (auto report = stop_at_failure(errno)) report();
      return;
    }
    write_sizes();
    ::close(fd);
    fd = -1;
    buffer = {};
  }
};

}  // namespace detail

Result<WavWriter> WavWriter::create(const std::filesystem::path& path) {
  // Exclusively: an existing file (another session's recording, a link) is never emptied.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error();
  auto st = std::make_shared<detail::WavState>();
  st->path = path;
  st->fd = fd;
  // Both sizes 0 until the first sync: what a crash before it leaves is told by the mending.
  std::string header = wav_header(0);
  header.replace(4, 4, 4, '\0');
  st->buffer.reserve(kWavBufferBytes);
  st->buffer.assign(header.begin(), header.end());
  return WavWriter(std::move(st));
}

WavWriter& WavWriter::operator=(WavWriter&& o) noexcept {
  if (this != &o) {
    finalize_wav();
    st_ = std::move(o.st_);
  }
  return *this;
}

WavWriter::~WavWriter() {
  finalize_wav();
}

void WavWriter::on_failure(RecordingFailureHandler handler) {
  std::lock_guard lock(st_->mu);
  st_->on_failure = std::move(handler);
}

std::uint32_t WavWriter::sample_count() const {
  std::lock_guard lock(st_->mu);
  return st_->samples;
}

void WavWriter::append(const AudioChunk& chunk) {
  std::function<void()> report;
  {
    std::lock_guard lock(st_->mu);
    detail::WavState& st = *st_;
    if (st.fd < 0) return;
    for (const std::int16_t s : chunk.samples) {
      if (st.buffer.size() + 2 > kWavBufferBytes && !st.flush_buffer()) {
        report = st.stop_at_failure(errno);
        break;
      }
      const auto u = static_cast<std::uint16_t>(s);
      st.buffer.push_back(static_cast<std::uint8_t>(u & 0xff));
      st.buffer.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    if (st.fd >= 0)
      st.samples += static_cast<std::uint32_t>(kChunkSamples);  // wraps like the sizes
  }
  if (report) report();
}

void WavWriter::finalize_wav() {
  if (!st_) return;
  std::lock_guard lock(st_->mu);
  if (st_->fd >= 0) st_->finish();
}

std::uint32_t RecordingSync::sync() const {
  std::function<void()> report;
  std::uint32_t samples = 0;
  {
    std::lock_guard lock(st_->mu);
    detail::WavState& st = *st_;
    if (st.fd >= 0) {
      if (st.flush_buffer())
        st.write_sizes();
      else
        report = st.stop_at_failure(errno);
    }
    samples = st.samples;
  }
  if (report) report();
  return samples;
}

std::uint32_t whole_chunk_samples_of_file(std::uint64_t file_bytes) {
  return file_bytes >= kWavHeaderBytes ? whole_chunk_samples(file_bytes - kWavHeaderBytes) : 0;
}

Result<std::uint32_t> mend_wav(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return os_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
  // The recording keeps its time, the end of its session's audio, for retention to judge it by.
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint32_t samples = whole_chunk_samples_of_file(size);
  if (samples == 0) {
    if (::unlink(path.c_str()) != 0) return os_error();
    return std::uint32_t{0};
  }
  const std::uint64_t keep = kWavHeaderBytes + std::uint64_t{samples} * 2;
  if ((size > keep && ::ftruncate(fd.get(), static_cast<off_t>(keep)) != 0) ||
      !pwrite_all(fd.get(), wav_header(samples), 0) || ::futimens(fd.get(), times) != 0 ||
      ::fsync(fd.get()) != 0)
    return os_error();
  return samples;
}

}  // namespace lirra
