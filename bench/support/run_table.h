// The console reporter every benchmark program uses: it prints Google
// Benchmark's usual output and keeps the counters of each benchmark's
// representative run (the run itself, or the median with
// --benchmark_repetitions, since the machine is shared) for the program's
// closing table of ratios against its peers.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RunTable : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.error_occurred || !(single || median)) continue;
            auto &kept = counters_[{r.run_name.function_name, r.run_name.args}];
            for (const auto &[name, c] : r.counters) kept[name] = c.value;
        }
    }

    // A counter of the benchmark `function` run with the argument string
    // `args` ("" for none, "16" for Arg(16)); 0 when it did not run.
    double counter(const std::string &function, const std::string &args, const std::string &name) const {
        const auto run = counters_.find({function, args});
        if (run == counters_.end()) return 0.0;
        const auto c = run->second.find(name);
        return c == run->second.end() ? 0.0 : c->second;
    }
    double counter(const std::string &function, int arg, const std::string &name) const {
        return counter(function, std::to_string(arg), name);
    }

private:
    std::map<std::pair<std::string, std::string>, std::map<std::string, double>> counters_;
};

}  // namespace bench
