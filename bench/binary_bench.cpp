// The real binary, run as a status bar runs it, against the busy fake machine: the time from its
// start to its first status title in line mode; its resident memory after 1,000 and 10,000 ticks;
// and how often it wakes while idle, in line mode at 1000 ms and in the terminal front-end at
// 500 ms under tmux.
//
// The 10,000 ticks run under libfaketime, which makes the binary's clocks and waits 200 times
// faster, so they take a minute or two instead of hours. The time a /proc rescan takes is
// stretched alike, so rescans come every second or third tick instead of every fifth: a harsher
// mix for memory than a real run. The ticks are counted by the lines written, not assumed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_report.h"
#include "busy_machine.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* binary = KELVARIN_BINARY;
constexpr std::int64_t budgetKib = 4096;
// libfaketime's clocks and waits run this many times faster than real ones.
constexpr int speedUp = 200;
constexpr std::chrono::seconds idleWindow{10};

using bench::machine;

// A scratch folder for the settings and the children's standard error, gone with the program.
const std::filesystem::path& scratch() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvarin-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directory(std::filesystem::path(pattern) / "config");
    return std::filesystem::path(pattern);
  }();
  return folder;
}

std::string errorFile() { return (scratch() / "stderr.txt").string(); }

// What the children wrote to standard error, emptied for the next benchmark.
std::string takeErrors() {
  std::ifstream in(errorFile());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(errorFile(), std::ios::trunc);
  return text;
}

// This process's environment with the program's own variables replaced.
std::vector<std::string> environmentWith(
    std::initializer_list<std::pair<std::string, std::string>> extra) {
  const std::vector<std::string> replaced = {"KELVARIN_ROOT", "XDG_CONFIG_HOME", "LD_PRELOAD",
                                             "FAKETIME", "TMUX"};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool drop = false;
    for (const std::string& other : replaced) drop = drop || other == name;
    if (!drop) environment.push_back(text);
  }
  environment.push_back("KELVARIN_ROOT=" + machine().root());
  environment.push_back("XDG_CONFIG_HOME=" + (scratch() / "config").string());
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  return environment;
}

// A child process whose standard output comes here through a pipe, read line by line.
class Child {
 public:
  // Standard error goes to errors (the file the summary reports from, unless told otherwise).
  Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
        const std::string& errors = errorFile()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : environment)
      envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    output_ = fds[0];
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0 && output_ >= 0; }
  pid_t pid() const { return pid_; }

  // The next line of standard output; false when none comes by the deadline or the output ends.
  bool readLine(std::string& line, Clock::time_point deadline) {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line.assign(pending_, 0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      if (ended_) return false;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) fill();
    }
  }

  // Every line that comes before the deadline, counted and dropped.
  long countLinesUntil(Clock::time_point deadline) {
    long lines = 0;
    std::string line;
    while (readLine(line, deadline)) ++lines;
    return lines;
  }

  // Everything written until the output ends.
  std::string readAll(Clock::time_point deadline) {
    std::string all;
    std::string line;
    while (readLine(line, deadline)) all += line + "\n";
    return all + pending_;
  }

  // Asks the child to quit, as a status bar does, and gives its exit status; -1 when it did not
  // exit by itself within 5 s.
  int terminate() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return wait();
  }

  // Waits for the child to end and gives its exit status; -1 when it did not exit by itself
  // within 5 s.
  int wait() {
    if (pid_ <= 0) return -1;
    const auto deadline = Clock::now() + 5s;
    int status = 0;
    while (Clock::now() < deadline) {
      // Drained meanwhile, so a child writing a last line never waits on a full pipe.
      fill();
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(2ms);
    }
    return -1;
  }

 private:
  // Takes what the pipe holds, noting its end.
  void fill() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got > 0) {
        pending_.append(buffer, static_cast<std::size_t>(got));
      } else {
        ended_ = ended_ || got == 0 || (errno != EAGAIN && errno != EINTR);
        return;
      }
    }
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
  bool ended_ = false;
};

// A number field of /proc/<pid>/status ("VmRSS", "voluntary_ctxt_switches", ...), or -1.
long long statusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      return std::atoll(line.c_str() + name.size() + 1);
    }
  }
  return -1;
}

bool looksLikeTitle(const std::string& line) { return line.compare(0, 5, "Load:") == 0; }

// --- start-up ----------------------------------------------------------------------------------

// Starts a program, reads its first line, then ends it: by SIGTERM when it runs on (the status
// bar's way), or by waiting when it ends by itself.
void startUntilFirstLine(benchmark::State& state, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, bool runsOn) {
  for (auto _ : state) {
    Child child(arguments, environment);
    std::string line;
    if (!child.started() || !child.readLine(line, Clock::now() + 10s)) {
      state.SkipWithError(
          ("no line from " + arguments[0] + " within 10 s: " + takeErrors()).c_str());
      break;
    }
    state.PauseTiming();
    const int status = runsOn ? child.terminate() : child.wait();
    if (!looksLikeTitle(line) || status != 0) {
      state.SkipWithError(("unexpected first line \"" + line + "\" or exit status " +
                           std::to_string(status) + ": " + takeErrors())
                              .c_str());
      break;
    }
    state.ResumeTiming();
  }
}

void Startup_ToFirstTitle(benchmark::State& state) {
  startUntilFirstLine(state, {binary}, environmentWith({}), true);
}
BENCHMARK(Startup_ToFirstTitle)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// What any program pays to start and write a line: the floor for the one above.
void Startup_EchoFloor(benchmark::State& state) {
  startUntilFirstLine(state, {"/bin/echo", "Load:7%"}, environmentWith({}), false);
}
BENCHMARK(Startup_EchoFloor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// --- resident memory -----------------------------------------------------------------------------

std::string fakeTimeLibrary() {
  const char* named = std::getenv("KELVARIN_FAKETIME_LIB");
  return named != nullptr && *named != '\0' ? named
                                            : "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
}

// Ticks counted by the lines written: Open writes the first title, each tick one more.
void Rss_LineMode_10000Ticks(benchmark::State& state) {
  const std::string library = fakeTimeLibrary();
  if (!std::filesystem::exists(library)) {
    state.SkipWithError(("no libfaketime at " + library + " (Debian package faketime)").c_str());
    return;
  }
  for (auto _ : state) {
    Child child({binary}, environmentWith({{"LD_PRELOAD", library},
                                           {"FAKETIME", "+0 x" + std::to_string(speedUp)}}));
    std::string line;
    if (!child.started() || !child.readLine(line, Clock::now() + 10s)) {
      state.SkipWithError(("no first title: " + takeErrors()).c_str());
      break;
    }
    const auto start = Clock::now();
    long long rss1k = 0, anon1k = 0, rss10k = 0, anon10k = 0;
    long ticks = 0;
    bool wellFormed = true;
    while (ticks < 10000 && child.readLine(line, Clock::now() + 10s)) {
      ++ticks;
      wellFormed = wellFormed && looksLikeTitle(line);
      if (ticks == 1000 || ticks == 10000) {
        const pid_t pid = child.pid();
        (ticks == 1000 ? rss1k : rss10k) = statusField(pid, "VmRSS");
        (ticks == 1000 ? anon1k : anon10k) = statusField(pid, "RssAnon");
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int status = child.terminate();
    if (ticks < 10000 || !wellFormed || status != 0) {
      state.SkipWithError(("only " + std::to_string(ticks) + " ticks, a malformed title or exit " +
                           std::to_string(status) + ": " + takeErrors())
                              .c_str());
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["rss_1k_kib"] = static_cast<double>(rss1k);
    state.counters["rss_10k_kib"] = static_cast<double>(rss10k);
    state.counters["anon_1k_kib"] = static_cast<double>(anon1k);
    state.counters["anon_10k_kib"] = static_cast<double>(anon10k);
    state.counters["ticks_per_s"] = static_cast<double>(ticks) / seconds;
  }
}
BENCHMARK(Rss_LineMode_10000Ticks)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// --- wake-ups ------------------------------------------------------------------------------------

void Wakeups_LineMode_1000ms(benchmark::State& state) {
  for (auto _ : state) {
    Child child({binary}, environmentWith({}));
    std::string line;
    // Open's title, then the first tick's, so start-up is behind us.
    if (!child.started() || !child.readLine(line, Clock::now() + 10s) ||
        !child.readLine(line, Clock::now() + 5s)) {
      state.SkipWithError(("no ticks: " + takeErrors()).c_str());
      break;
    }
    // Half an interval on, the child is surely asleep.
    child.countLinesUntil(Clock::now() + 500ms);
    const long long before = statusField(child.pid(), "voluntary_ctxt_switches");
    const auto start = Clock::now();
    const long ticks = child.countLinesUntil(start + idleWindow);
    const long long after = statusField(child.pid(), "voluntary_ctxt_switches");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long rss = statusField(child.pid(), "VmRSS");
    const long long anon = statusField(child.pid(), "RssAnon");
    if (child.terminate() != 0) {
      state.SkipWithError(("exit status not 0: " + takeErrors()).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["ticks"] = static_cast<double>(ticks);
    state.counters["wakeups"] = static_cast<double>(after - before);
    state.counters["wakeups_per_tick"] =
        ticks > 0 ? static_cast<double>(after - before) / static_cast<double>(ticks) : 0;
    state.counters["rss_kib"] = static_cast<double>(rss);
    state.counters["anon_kib"] = static_cast<double>(anon);
  }
}
BENCHMARK(Wakeups_LineMode_1000ms)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The tmux server of one benchmark, on its own socket in the scratch folder; gone with the object.
class Tmux {
 public:
  Tmux() : socket_((scratch() / "tmux").string()) {}
  // Its panes are gone by then, and the server with them; a server left behind goes now.
  ~Tmux() {
    run({"kill-server"}, nullptr, "/dev/null");
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs a tmux command and gives what it printed; false when tmux is missing or fails.
  bool run(const std::vector<std::string>& arguments, std::string* output = nullptr,
           const std::string& errors = errorFile()) {
    std::vector<std::string> all = {"tmux", "-S", socket_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Child child(all, environmentWith({}), errors);
    if (!child.started()) return false;
    std::string printed = child.readAll(Clock::now() + 5s);
    if (output != nullptr) *output = std::move(printed);
    return child.wait() == 0;
  }

  std::string screen() {
    std::string text;
    run({"capture-pane", "-p"}, &text);
    return text;
  }

  // Waits until the screen shows (or no longer shows) a text.
  bool waitForScreen(const std::string& text, bool shown = true) {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      if ((screen().find(text) != std::string::npos) == shown) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  std::string socket_;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

void Wakeups_Terminal_500ms(benchmark::State& state) {
  for (auto _ : state) {
    Tmux tmux;
    const std::string command = "exec env KELVARIN_ROOT=" + quoted(machine().root()) +
                                " XDG_CONFIG_HOME=" + quoted((scratch() / "config").string()) +
                                " " + quoted(binary);
    std::string panes;
    if (!tmux.run({"new-session", "-d", "-x", "120", "-y", "30", command}) ||
        !tmux.run({"list-panes", "-F", "#{pane_pid}"}, &panes)) {
      state.SkipWithError("cannot start the binary under tmux");
      break;
    }
    const pid_t pid = static_cast<pid_t>(std::atol(panes.c_str()));
    // The menu opens on Enter; Down selects the slider's row and Home moves it to 500 ms.
    bool at500 = tmux.waitForScreen("Load:") && tmux.run({"send-keys", "Enter"}) &&
                 tmux.waitForScreen("1000 mS") && tmux.run({"send-keys", "Down"}) &&
                 tmux.run({"send-keys", "Home"}) && tmux.waitForScreen("500 mS") &&
                 tmux.run({"send-keys", "Escape"}) && tmux.waitForScreen("500 mS", false);
    if (!at500) {
      state.SkipWithError(
          ("the slider did not reach 500 ms; the screen:\n" + tmux.screen()).c_str());
      break;
    }
    std::this_thread::sleep_for(250ms);
    const long long before = statusField(pid, "voluntary_ctxt_switches");
    const auto start = Clock::now();
    std::this_thread::sleep_for(idleWindow);
    const long long after = statusField(pid, "voluntary_ctxt_switches");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long rss = statusField(pid, "VmRSS");
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    while (::kill(pid, 0) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    const double ticks = std::floor(seconds / 0.5);
    state.SetIterationTime(seconds);
    state.counters["ticks"] = ticks;
    state.counters["wakeups"] = static_cast<double>(after - before);
    state.counters["wakeups_per_tick"] = static_cast<double>(after - before) / ticks;
    state.counters["rss_kib"] = static_cast<double>(rss);
  }
}
BENCHMARK(Wakeups_Terminal_500ms)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// --- the summary ---------------------------------------------------------------------------------

std::string kib(double value) { return bench::fixed(value, 0) + " kB"; }

void summarise(const bench::RecordingReporter& reporter) {
  double startup = 0, echo = 0;
  if (reporter.seconds("Startup_ToFirstTitle", startup) &&
      reporter.seconds("Startup_EchoFloor", echo)) {
    constexpr double startupGoal = 2.0;  // at most this many /bin/echo start-ups
    const double ratio = startup / echo;
    bench::tableRow(
        "start-up to the first status title (real binary, line mode)",
        bench::fixed(startup * 1e3, 2) + " ms = " + bench::fixed(ratio, 2) + "× /bin/echo",
        "/bin/echo started and its line read: " + bench::fixed(echo * 1e3, 2) + " ms",
        std::string(ratio <= startupGoal ? "met" : "NOT met") + " (≤ 2× /bin/echo); " +
            bench::fixed((startup - echo) * 1e3, 2) + " ms is the program's own");
  } else {
    bench::tableRow("start-up to the first status title", "not measured", "—", "NOT measured");
  }

  double rss1k = 0, rss10k = 0, anon1k = 0, anon10k = 0, pace = 0;
  const std::string rss = "Rss_LineMode_10000Ticks";
  double plainRss = 0;
  const bool plain = reporter.counter("Wakeups_LineMode_1000ms", "rss_kib", plainRss);
  if (reporter.counter(rss, "rss_1k_kib", rss1k) && reporter.counter(rss, "rss_10k_kib", rss10k) &&
      reporter.counter(rss, "anon_1k_kib", anon1k) &&
      reporter.counter(rss, "anon_10k_kib", anon10k) &&
      reporter.counter(rss, "ticks_per_s", pace)) {
    // The preloaded libfaketime adds its own pages and the libc pages it touches (about 0.5 MiB
    // here), so the budget is checked on both runs.
    bench::tableRow(
        "resident memory after 1,000 ticks (real binary, line mode, under libfaketime ×" +
            std::to_string(speedUp) + ": " + bench::fixed(pace, 0) + " ticks/s)",
        "VmRSS " + kib(rss1k) + " with libfaketime's pages; anonymous " + kib(anon1k),
        "budget " + kib(budgetKib) +
            (plain ? "; the binary alone after 12 ticks: VmRSS " + kib(plainRss) : ""),
        rss1k < budgetKib && (!plain || plainRss < budgetKib) ? "met (< 4 MiB)"
                                                              : "NOT met (≥ 4 MiB)");
    bench::tableRow("resident memory from 1,000 to 10,000 ticks (same run)",
                    "VmRSS " + kib(rss1k) + " → " + kib(rss10k) + ", anonymous " + kib(anon1k) +
                        " → " + kib(anon10k),
                    "no growth",
                    rss10k <= rss1k && anon10k <= anon1k ? "met (no growth)" : "NOT met (grows)");
  } else {
    bench::tableRow("resident memory after 1,000 and 10,000 ticks", "not measured", "—",
                    "NOT measured");
  }

  for (const auto& [name, what] :
       {std::pair<std::string, std::string>{"Wakeups_LineMode_1000ms",
                                            "idle wake-ups, line mode at 1000 ms, 10 s"},
        {"Wakeups_Terminal_500ms", "idle wake-ups, terminal front-end at 500 ms (tmux), 10 s"}}) {
    double wakeups = 0, ticks = 0;
    if (reporter.counter(name, "wakeups", wakeups) && reporter.counter(name, "ticks", ticks)) {
      bench::tableRow(
          what,
          bench::fixed(wakeups, 0) + " voluntary context switches for " + bench::fixed(ticks, 0) +
              " ticks = " + bench::fixed(wakeups / ticks, 2) + " per tick",
          "one per tick", wakeups <= ticks + 1 ? "met (one per tick)" : "NOT met (wakes more)");
    } else {
      bench::tableRow(what, "not measured", "—", "NOT measured");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::warnUnlessOnTmpfs();
  std::ofstream(errorFile(), std::ios::trunc);
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string errors = takeErrors();
  if (!errors.empty())
    std::fprintf(stderr, "the binary wrote to standard error:\n%s", errors.c_str());
  std::printf("\n");
  summarise(reporter);
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(scratch(), ignored);
  return reporter.errors().empty() && errors.empty() ? 0 : 1;
}
