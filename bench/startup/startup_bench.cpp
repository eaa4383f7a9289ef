// Start-up of the lirra executable under Xvfb, N times, against a baseline in the same run:
//   - the time from process start to the overlay being mapped;
//   - the summed PSS of the program's processes (itself and its WebKit processes) once both pages
//     have loaded, by process; also "alone": shared pages split only among those processes and
//     their X server, as on a machine running nothing else (other WebKit programs running beside
//     the benchmark share library pages and lower the plain figure; needs root for page frames);
//   - the idle CPU of those processes afterwards (overlay shown, main window hidden, no session),
//     by process and by thread.
// Prints the medians, their ratios to the targets (1.0 s, 300 MB, 1.5 % of one core) and to the
// baseline. The baseline is a second executable when given; otherwise the same one with WebKit's
// own rendering: its painting threads, and without the settings for a machine with no GPU (what
// the program ran with before it chose them).
//
// usage: bench_startup [runs=5] [lirra executable] [baseline executable]
//        LIRRA_BENCH_IDLE_SECS: length of the idle window (default 10)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shell/support/child.h"
#include "support/isolated_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool is_overlay(Display* d, ::Window w) {
  XTextProperty p;
  bool found = false;
  if (XGetTextProperty(d, w, &p, XInternAtom(d, "WM_WINDOW_ROLE", False)) && p.value) {
    found = std::string(reinterpret_cast<char*>(p.value)) == "overlay";
    XFree(p.value);
  }
  return found;
}

// Blocks until a top-level window with the overlay's role is mapped; the moment it happened.
std::optional<Clock::time_point> wait_overlay_mapped(Display* d, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  const int fd = ConnectionNumber(d);
  while (Clock::now() < deadline) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && is_overlay(d, e.xmap.window)) return Clock::now();
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 20000};
    select(fd + 1, &set, nullptr, nullptr, &tv);
  }
  return std::nullopt;
}

std::string comm_of(const std::string& dir) {
  std::ifstream in(dir + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<int> process_tree(int root) {
  std::vector<std::pair<int, int>> all;  // pid, parent
  DIR* proc = opendir("/proc");
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int parent = 0;
    rest >> state >> parent;
    all.emplace_back(pid, parent);
  }
  closedir(proc);
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, parent] : all)
      if (tree.contains(parent) && tree.insert(pid).second) grew = true;
  }
  return {tree.begin(), tree.end()};
}

double pss_mb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long kb = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> kb;
      break;
    }
    in.ignore(1 << 12, '\n');
  }
  return kb / 1024.0;
}

// The page frames a process has resident, one entry per mapping of a page; empty without the
// right to see frame numbers (they then read as zero).
std::vector<std::uint64_t> resident_frames(int pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::vector<std::uint64_t> frames;
  const int pagemap = open((dir + "/pagemap").c_str(), O_RDONLY);
  if (pagemap < 0) return frames;
  std::ifstream maps(dir + "/maps");
  std::string line;
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<std::uint64_t> entries;
  bool any_frame = false;
  while (std::getline(maps, line)) {
    if (line.find("[vsyscall]") != std::string::npos) continue;
    std::uint64_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2) continue;
    entries.resize((to - from) / page);
    const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    if (pread(pagemap, entries.data(), bytes, static_cast<off_t>(from / page * 8)) != bytes)
      continue;
    for (std::uint64_t e : entries)
      if (e >> 63) {  // present
        const std::uint64_t frame = e & ((1ull << 55) - 1);
        any_frame |= frame != 0;
        frames.push_back(frame);
      }
  }
  close(pagemap);
  if (!any_frame) frames.clear();
  return frames;
}

// Each resident page split among the mappings of it in these processes and the extra ones.
std::optional<double> alone_pss_mb(const std::vector<int>& pids, const std::vector<int>& extra) {
  std::vector<std::vector<std::uint64_t>> own;
  std::unordered_map<std::uint64_t, std::uint32_t> mappings;
  for (int pid : pids) {
    own.push_back(resident_frames(pid));
    if (own.back().empty()) return std::nullopt;
    for (auto f : own.back()) ++mappings[f];
  }
  for (int pid : extra)
    for (auto f : resident_frames(pid)) ++mappings[f];
  double pages = 0;
  for (const auto& frames : own)
    for (auto f : frames) pages += 1.0 / mappings[f];
  return pages * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// CPU time of every thread of the processes, in seconds, keyed "process/thread#tid".
std::map<std::string, double> thread_cpu(const std::vector<int>& pids) {
  std::map<std::string, double> out;
  for (int pid : pids) {
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string process = comm_of(dir);
    DIR* tasks = opendir((dir + "/task").c_str());
    if (!tasks) continue;
    while (dirent* e = readdir(tasks)) {
      const int tid = std::atoi(e->d_name);
      if (tid <= 0) continue;
      const std::string task = dir + "/task/" + e->d_name;
      std::ifstream sched(task + "/schedstat");
      std::uint64_t ns = 0;
      if (!(sched >> ns)) continue;
      const std::string thread = tid == pid ? "main" : comm_of(task) + "#" + e->d_name;
      out[process + "/" + thread] = ns / 1e9;
    }
    closedir(tasks);
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  if (n == 0) return 0;
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
  double shown_s = 0;
  double pss = 0;
  std::optional<double> alone;
  double idle_percent = 0;
};

struct Subject {
  std::string name;
  std::string exe;
  std::vector<std::string> env;
  std::vector<Figures> runs;
};

std::optional<Figures> measure(const Subject& s, const std::string& home, double idle_secs) {
  lirra::testing::Xvfb xvfb;
  Display* d = XOpenDisplay(xvfb.display().c_str());
  if (!d) return std::nullopt;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  lirra::testing::IsolatedEnv isolated;
  std::vector<std::string> env =
      isolated.env({"DISPLAY=" + xvfb.display(), "XDG_DATA_HOME=" + home, "LIRRA_SHELL_TRACE=1"});
  env.insert(env.end(), s.env.begin(), s.env.end());
  const auto start = Clock::now();
  lirra::testing::Child lirra({s.exe}, env, true);
  auto mapped = wait_overlay_mapped(d, 20s);
  int loaded = 0;
  while (loaded < 2 && lirra.wait_for(
                           [](const std::string& l) {
                             return l.starts_with("lirra-shell: ") && l.ends_with(" loaded");
                           },
                           20s))
    ++loaded;
  XCloseDisplay(d);
  if (!mapped || loaded < 2) return std::nullopt;
  lirra.wait_for([](const std::string&) { return false; }, 500ms);  // let the pages settle

  Figures f;
  f.shown_s = std::chrono::duration<double>(*mapped - start).count();
  const auto pids = process_tree(lirra.pid());
  std::string by_process;
  for (int pid : pids) {
    const double mb = pss_mb(pid);
    f.pss += mb;
    char part[96];
    std::snprintf(part, sizeof part, " %s %.1f", comm_of("/proc/" + std::to_string(pid)).c_str(),
                  mb);
    by_process += part;
  }
  f.alone = alone_pss_mb(pids, {xvfb.pid()});

  // Idle: keep reading the program's output so that it never blocks on a full pipe.
  const auto before = thread_cpu(pids);
  const auto t0 = Clock::now();
  lirra.wait_for([](const std::string&) { return false; },
                 std::chrono::milliseconds(static_cast<long>(idle_secs * 1000)));
  const auto after = thread_cpu(pids);
  const double window = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<std::pair<double, std::string>> threads;
  std::map<std::string, double> processes;
  for (const auto& [key, secs] : after) {
    const auto was = before.find(key);
    const double used = secs - (was == before.end() ? 0 : was->second);
    f.idle_percent += 100 * used / window;
    processes[key.substr(0, key.find('/'))] += 100 * used / window;
    threads.emplace_back(100 * used / window, key);
  }
  std::sort(threads.rbegin(), threads.rend());

  char alone[32] = "n/a";
  if (f.alone) std::snprintf(alone, sizeof alone, "%.1f MB", *f.alone);
  std::printf("  %-8s shown %.3f s  PSS %.1f MB (%s)  alone %s  idle CPU %.2f %%\n", s.name.c_str(),
              f.shown_s, f.pss, by_process.substr(1).c_str(), alone, f.idle_percent);
  std::string idle_line;
  for (const auto& [name, percent] : processes) {
    char part[96];
    std::snprintf(part, sizeof part, "  %s %.2f", name.c_str(), percent);
    idle_line += part;
  }
  for (std::size_t i = 0; i < threads.size() && i < 4 && threads[i].first >= 0.05; ++i) {
    char part[128];
    std::snprintf(part, sizeof part, "  [%s %.2f]", threads[i].second.c_str(), threads[i].first);
    idle_line += part;
  }
  std::printf("           idle by process:%s\n", idle_line.c_str());
  return f;
}

// WebKit's own rendering on this machine: two GPU painting threads from four cores on, half the
// cores (one to eight) for CPU painting, and none of the program's no-GPU settings.
std::vector<std::string> webkit_default_rendering() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return {"WEBKIT_SKIA_GPU_PAINTING_THREADS=" + std::to_string(cores >= 4 ? 2 : 1),
          "WEBKIT_SKIA_CPU_PAINTING_THREADS=" + std::to_string(std::clamp(cores / 2, 1L, 8L)),
          "LIRRA_NO_RENDER_TUNING=1"};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string app = argc > 2 ? argv[2] : LIRRA_APP;
  const char* idle_env = std::getenv("LIRRA_BENCH_IDLE_SECS");
  const double idle_secs = idle_env ? std::atof(idle_env) : 10.0;
  std::vector<Subject> subjects = {{"current", app, {}, {}}};
  if (argc > 3)
    subjects.push_back({"baseline", argv[3], {}, {}});
  else
    subjects.push_back({"baseline", app, webkit_default_rendering(), {}});
  std::printf("baseline: %s\n",
              argc > 3 ? argv[3] : "the same program with WebKit's own rendering");

  char home[] = "/tmp/lirra-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  for (int run = 0; run < runs; ++run) {
    std::printf("run %d\n", run + 1);
    for (auto& s : subjects) {  // interleaved, so that both meet the same machine
      auto f = measure(s, home, idle_secs);
      if (!f) {
        std::fprintf(stderr, "run %d (%s): the overlay or the pages did not come up\n", run + 1,
                     s.name.c_str());
        return 1;
      }
      s.runs.push_back(*f);
    }
  }
  std::filesystem::remove_all(home);

  auto medians = [](const Subject& s, auto field) {
    std::vector<double> v;
    for (const auto& f : s.runs)
      if (auto x = field(f)) v.push_back(*x);
    return v.empty() ? std::optional<double>() : median(v);
  };
  struct Row {
    const char* name;
    const char* unit;
    double target;
    std::function<std::optional<double>(const Figures&)> field;
  };
  const Row rows[] = {
      {"overlay shown", "s", 1.0, [](const Figures& f) { return std::optional(f.shown_s); }},
      {"total PSS", "MB", 300, [](const Figures& f) { return std::optional(f.pss); }},
      {"total PSS alone", "MB", 300, [](const Figures& f) { return f.alone; }},
      {"idle CPU", "%", 1.5, [](const Figures& f) { return std::optional(f.idle_percent); }},
  };
  for (const Row& r : rows) {
    const auto now = medians(subjects[0], r.field);
    const auto base = medians(subjects[1], r.field);
    if (!now || !base) {
      std::printf("median %-16s n/a\n", r.name);
      continue;
    }
    std::printf(
        "median %-16s %7.2f %-2s (target %g: ratio %.2f)  baseline %7.2f %-2s (ratio %.2f)\n",
        r.name, *now, r.unit, r.target, *now / r.target, *base, r.unit, *now / *base);
  }
  return 0;
}
