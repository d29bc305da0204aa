#pragma once

// What the benchmark programs share for reporting: every run's time and counters, kept for the
// figures worked out at the end, and the rows of the summary table that bench/run gathers.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Called with each run before it is printed, so a run can be given counters worked out from
  // the runs before it (a ratio to a floor).
  using Amend = std::function<void(const RecordingReporter&, Run&)>;

  explicit RecordingReporter(Amend amend = {})
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
        amend_(std::move(amend)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> amended = runs;
    for (Run& run : amended) {
      if (run.error_occurred) {
        errors_.push_back(run.benchmark_name() + ": " + run.error_message);
        continue;
      }
      if (amend_) amend_(*this, run);
      // Kept under the function's name alone, without "/iterations:20/real_time".
      seconds_[run.run_name.function_name] = secondsPerIteration(run);
      counters_[run.run_name.function_name] = run.counters;
    }
    ConsoleReporter::ReportRuns(amended);
  }

  static double secondsPerIteration(const Run& run) {
    return run.iterations > 0 ? run.real_accumulated_time / static_cast<double>(run.iterations) : 0;
  }

  // Real (or manual) seconds per iteration of a run that completed.
  bool seconds(const std::string& name, double& value) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end()) return false;
    value = found->second;
    return true;
  }
  bool counter(const std::string& name, const std::string& counter, double& value) const {
    const auto run = counters_.find(name);
    if (run == counters_.end()) return false;
    const auto found = run->second.find(counter);
    if (found == run->second.end()) return false;
    value = found->second.value;
    return true;
  }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  Amend amend_;
  std::map<std::string, double> seconds_;
  std::map<std::string, benchmark::UserCounters> counters_;
  std::vector<std::string> errors_;
};

inline std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// One row of the summary table: what was measured, the figure, what it was compared with, and
// the verdict against the goal.
inline void tableRow(const std::string& what, const std::string& figure,
                     const std::string& comparedWith, const std::string& verdict) {
  std::printf("| %s | %s | %s | %s |\n", what.c_str(), figure.c_str(), comparedWith.c_str(),
              verdict.c_str());
}

}  // namespace bench
