// Start-up of the lirra executable under Xvfb, N times: the time from process start to the overlay
// being mapped, and the summed PSS of the program's processes (itself and its WebKit processes)
// once both pages have loaded. Prints the medians and their ratios to the targets (1.0 s, 300 MB).
//
// usage: bench_startup [runs=5] [lirra executable]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/support/child.h"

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string app = argc > 2 ? argv[2] : LIRRA_APP;
  char home[] = "/tmp/lirra-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  std::vector<double> shown_s, pss;
  for (int run = 0; run < runs; ++run) {
    lirra::testing::Xvfb xvfb;
    Display* d = XOpenDisplay(xvfb.display().c_str());
    if (!d) return 1;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    const auto start = Clock::now();
    lirra::testing::Child lirra({app},
                                {"DISPLAY=" + xvfb.display(), "XDG_DATA_HOME=" + std::string(home),
                                 "LIRRA_SHELL_TRACE=1", "NO_AT_BRIDGE=1"},
                                true);
    auto mapped = wait_overlay_mapped(d, 20s);
    int loaded = 0;
    while (loaded < 2 && lirra.wait_for(
                             [](const std::string& l) {
                               return l.starts_with("lirra-shell: ") && l.ends_with(" loaded");
                             },
                             20s))
      ++loaded;
    if (!mapped || loaded < 2) {
      std::fprintf(stderr, "run %d: the overlay or the pages did not come up\n", run + 1);
      return 1;
    }
    std::this_thread::sleep_for(500ms);  // let the pages settle after their load
    double total = 0;
    for (int pid : process_tree(lirra.pid())) total += pss_mb(pid);
    shown_s.push_back(std::chrono::duration<double>(*mapped - start).count());
    pss.push_back(total);
    std::printf("run %d: overlay shown after %.3f s, PSS %.1f MB\n", run + 1, shown_s.back(),
                total);
    XCloseDisplay(d);
  }
  std::filesystem::remove_all(home);
  const double t = median(shown_s), m = median(pss);
  std::printf("median overlay shown: %.3f s  (target 1.0 s: ratio %.2f)\n", t, t / 1.0);
  std::printf("median total PSS:     %.1f MB (target 300 MB: ratio %.2f)\n", m, m / 300.0);
  return 0;
}
