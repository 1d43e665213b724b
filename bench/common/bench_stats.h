// What every bench reports of a set of interleaved runs: the median with its
// spread (quartiles, 90th percentile, extremes), and each goal as a line that
// says met or MISSED beside the figures it was judged on. The goal lines go
// to a CSV file too, for make bench's summary of every goal:
//   "goal",unit,median,q1,q3,p90,n,reference median,limit,ratio,table|also,met|MISSED
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Linear between the nearest ranks, as most tools compute it.
inline double quantile(std::vector<double> values, double at)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    double position = at * static_cast<double>(values.size() - 1);
    auto below = static_cast<std::size_t>(position);
    std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

struct Spread {
    double median = 0;
    double q1 = 0;
    double q3 = 0;
    double p90 = 0;
    double min = 0;
    double max = 0;
    std::size_t n = 0;
};

inline std::optional<Spread> spreadOf(const std::vector<double>& values)
{
    if (values.empty()) return std::nullopt;
    return Spread{quantile(values, 0.5),
                  quantile(values, 0.25),
                  quantile(values, 0.75),
                  quantile(values, 0.9),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()),
                  values.size()};
}

// A goal: the figure's median (and, when p90Too, its 90th percentile) at most
// factor times the reference's median plus allowance.
struct Goal {
    std::string what;
    std::string unit;
    double factor = 1;
    double allowance = 0;
    bool p90Too = false;
    bool issueRow = false;  // one of the goal table's own rows, not a rule carried to another sheet
};

class GoalReport {
public:
    // csvPath may be empty; lines are appended, so several benches share one file.
    explicit GoalReport(const std::string& csvPath) : csv(csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "a"))
    {
    }
    ~GoalReport()
    {
        if (csv) std::fclose(csv);
    }
    GoalReport(const GoalReport&) = delete;
    GoalReport& operator=(const GoalReport&) = delete;

    static void header()
    {
        std::printf("  %-52s %9s %19s %9s %9s %9s %7s  %s\n", "goal", "median", "IQR", "p90", "reference", "limit",
                    "ratio", "");
    }

    // Prints the line and returns whether the goal is met.
    bool judge(const Goal& goal, const std::optional<Spread>& figure, const std::optional<Spread>& reference)
    {
        if (!figure || !reference) {
            std::printf("  %-52s %9s  MISSED (no figure)\n", goal.what.c_str(), "-");
            write(goal, figure, reference, 0, 0, false);
            return false;
        }
        const double limit = reference->median * goal.factor + goal.allowance;
        const double ratio = reference->median > 0 ? figure->median / reference->median : 0;
        const bool met = figure->median <= limit && (!goal.p90Too || figure->p90 <= limit);
        char iqr[48];
        std::snprintf(iqr, sizeof iqr, "[%.3f-%.3f]", figure->q1, figure->q3);
        std::printf("  %-52s %9.3f %19s %9.3f %9.3f %9.3f %6.2fx  %s %s\n", goal.what.c_str(), figure->median, iqr,
                    figure->p90, reference->median, limit, ratio, met ? "met" : "MISSED", goal.unit.c_str());
        write(goal, figure, reference, limit, ratio, met);
        return met;
    }

private:
    void write(const Goal& goal, const std::optional<Spread>& figure, const std::optional<Spread>& reference,
               double limit, double ratio, bool met)
    {
        if (!csv) return;
        Spread none;
        const Spread& f = figure ? *figure : none;
        std::fprintf(csv, "\"%s\",%s,%.4f,%.4f,%.4f,%.4f,%zu,%.4f,%.4f,%.4f,%s,%s\n", goal.what.c_str(),
                     goal.unit.c_str(), f.median, f.q1, f.q3, f.p90, f.n, reference ? reference->median : 0, limit,
                     ratio, goal.issueRow ? "table" : "also", met ? "met" : "MISSED");
        std::fflush(csv);
    }

    std::FILE* csv;
};

}  // namespace bench
