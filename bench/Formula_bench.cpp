// Formula evaluation against muparser on the station's characteristic formulas.
//
// The station evaluates every characteristic's formula text for each shot. Ours compiles a
// text once and keeps the compiled form, so a repeated evaluation looks the text up, hands back
// its normalised form and runs the compiled form. muparser is measured twice: evaluating its
// compiled byte code (its best case, the expression set once) and setting the expression before
// every evaluation. The caller's formula buffer is reused from one evaluation to the next, as
// muparser keeps its expression: what is measured is the formula language, not the allocator.
//
// Each case runs nine times, the runs of all cases in random order; the ratios printed at the
// end are the medians of our processor time divided by the peer's, measured in the same run.
#include "lib/VXLib_Rechnen.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Cheap stand-ins for the station's curve functions: the formula engine is what is measured.
double CurveValue(double t)
{
    return 2.0 * t + 1.0;
}
double CurveTime(double p)
{
    return 0.01 * p + 0.2;
}
double CurvePercent(double p)
{
    return 15.0 * p / 100.0;
}
double Resistance(std::int32_t i)
{
    return i == 0 ? 2.15 : 2.2;
}
double ResistanceReal(double x)
{
    return x == 0.0 ? 2.15 : 2.2;
}
double Square(double x)
{
    return x * x;
}
double RoundHalfEven(double x)
{
    return std::nearbyint(x);
}

double Rv = 2.15;

struct TCase {
    const char* Name;
    const char* Ours;
    const char* Peer;
};

const TCase Cases[] = {
    {"rise_time", "(tpr1(90)-tpr1(10))*1000", "(tpr1(90)-tpr1(10))*1000"},
    {"mixed", "pr1(100)/tpr1(50)+0.5*it(0.25)-ABS(ut(1.5))", "pr1(100)/tpr1(50)+0.5*it(0.25)-abs(ut(1.5))"},
    {"check", "(p1t(2)>=10) AND (rv<=4.5) AND (r(1)>2)", "(p1t(2)>=10) && (rv<=4.5) && (r(1)>2)"},
    // Typical characteristics of a test plan.
    {"peak", "pr1(100)", "pr1(100)"},
    {"delay", "tpr1(50) - tir(10)", "tpr1(50) - tir(10)"},
    {"mean", "(p1t(2) + p2t(2)) / 2", "(p1t(2) + p2t(2)) / 2"},
    {"channels", "ABS(pr1(100) - pr2(100))", "abs(pr1(100) - pr2(100))"},
    {"power", "it(0.5) * ut(0.5) * 1000", "it(0.5) * ut(0.5) * 1000"},
    {"rounded", "ROUND(tpa1(50) * 100) / 100", "rint(tpa1(50) * 100) / 100"},
    {"window", "(rv >= 1.8) and (rv <= 2.6)", "(rv >= 1.8) && (rv <= 2.6)"},
    {"either", "(tpr1(90) < 3) or (pr1(100) >= 25)", "(tpr1(90) < 3) || (pr1(100) >= 25)"},
    {"drift", "(ABS(rv - r(1)) < 0.2) AND (tpr1(50) > 0)", "(abs(rv - r(1)) < 0.2) && (tpr1(50) > 0)"},
    {"magnitude", "SQRT(SQR(ur(50)) + SQR(ir(50)))", "sqrt(sqr(ur(50)) + sqr(ir(50)))"},
};

// The station's curve function names.
const char* const RealFunctions[] = {"it", "ut", "et", "ir", "ur", "rr", "upr1", "upr2", "ipr1", "ipr2",
    "tir", "tur", "trr", "p1t", "p2t", "pr1", "pr2", "tpr1", "tpr2", "tpa1", "tpa2"};

vxlib::TRealFunc FunctionFor(const std::string& name)
{
    if (name.starts_with("tp") || name.starts_with("ti") || name.starts_with("tu") || name.starts_with("tr"))
        return CurveTime;
    if (name == "ir" || name == "ur" || name == "rr" || name.starts_with("pr"))
        return CurvePercent;
    return CurveValue;
}

void RegisterOurs()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* name : RealFunctions)
        vxlib::RegisterOperand(vxlib::OperandList, name, FunctionFor(name), 0, vxlib::okRealFunction, "hint");
    vxlib::RegisterOperand(vxlib::OperandList, "r", Resistance, 0, vxlib::okIntFunction, "Widerstand");
    vxlib::RegisterOperand(vxlib::OperandList, "rv", &Rv, 0, vxlib::okDoubleRef, "Widerstand vorher");
}

void SetUpPeer(mu::Parser& parser)
{
    for (const char* name : RealFunctions)
        parser.DefineFun(name, FunctionFor(name), false);
    parser.DefineFun("r", ResistanceReal, false);
    parser.DefineFun("sqr", Square);
    parser.DefineFun("rint", RoundHalfEven);
    parser.DefineVar("rv", &Rv);
}

void BM_Ours(benchmark::State& state, const TCase& c)
{
    RegisterOurs();
    double value = 0.0;
    const std::string_view text = c.Ours;
    std::string formula;
    formula.reserve(256);
    for (auto _ : state) {
        formula.assign(text);
        if (!vxlib::EvaluateFormula(formula, value, false)) {
            state.SkipWithError(("formula fails: " + vxlib::FormulaErrorText).c_str());
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}

void BM_PeerCompiled(benchmark::State& state, const TCase& c)
{
    mu::Parser parser;
    SetUpPeer(parser);
    parser.SetExpr(c.Peer);
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.Eval());
}

void BM_PeerParsed(benchmark::State& state, const TCase& c)
{
    mu::Parser parser;
    SetUpPeer(parser);
    for (auto _ : state) {
        parser.SetExpr(c.Peer);
        benchmark::DoNotOptimize(parser.Eval());
    }
}

// Console output as usual, and the ratios of our times to the peer's at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                FTimes[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
    }

    // False when a case of ours is slower than `limit` times muparser's byte code.
    bool PrintRatios(double limit) const
    {
        std::printf("\nFormula evaluation, our processor time / muparser's (median of the runs):\n");
        bool within = true;
        double worst = 0.0;
        for (const TCase& c : Cases) {
            const double ours = Median("Ours/" + std::string(c.Name));
            const double compiled = Median("MuparserCompiled/" + std::string(c.Name));
            const double parsed = Median("MuparserParsed/" + std::string(c.Name));
            if (ours <= 0 || compiled <= 0 || parsed <= 0)
                continue;
            const double ratio = ours / compiled;
            worst = std::max(worst, ratio);
            within = within && ratio <= limit;
            std::printf(
                "  %-10s vs byte code %6.2f   vs parse and evaluate %6.3f\n", c.Name, ratio, ours / parsed);
        }
        std::printf("Slowest case against byte code: %.2f (limit %.1f)\n", worst, limit);
        return within;
    }

private:
    double Median(const std::string& name) const
    {
        const auto found = FTimes.find(name);
        if (found == FTimes.end() || found->second.empty())
            return 0.0;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    std::map<std::string, std::vector<double>> FTimes;
};

} // namespace

int main(int argc, char** argv)
{
    for (const TCase& c : Cases) {
        benchmark::RegisterBenchmark((std::string("Ours/") + c.Name).c_str(), BM_Ours, c)
            ->Repetitions(9)
            ->MinTime(0.05);
        benchmark::RegisterBenchmark((std::string("MuparserCompiled/") + c.Name).c_str(), BM_PeerCompiled, c)
            ->Repetitions(9)
            ->MinTime(0.05);
        benchmark::RegisterBenchmark((std::string("MuparserParsed/") + c.Name).c_str(), BM_PeerParsed, c)
            ->Repetitions(9)
            ->MinTime(0.05);
    }
    // The repetitions of all cases run in random order, so that a change of the machine's load
    // during the run falls on ours and the peer's alike.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(3.0);
    benchmark::Shutdown();
    return 0;
}
