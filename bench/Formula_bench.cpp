// Formula evaluation against muparser on the same characteristic formulas.
//
// The station evaluates every characteristic's formula text afresh for each shot: normalising,
// parsing and computing in one pass. muparser is measured twice: evaluating its compiled byte
// code (its best case, the expression set once) and setting the expression before every
// evaluation (the same work as ours). The ratios printed at the end are our time divided by the
// peer's.
#include "lib/VXLib_Rechnen.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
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
    parser.DefineVar("rv", &Rv);
}

void BM_Ours(benchmark::State& state, const TCase& c)
{
    RegisterOurs();
    double value = 0.0;
    for (auto _ : state) {
        std::string formula = c.Ours;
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
            if (!run.error_occurred)
                FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void PrintRatios() const
    {
        std::printf("\nFormula evaluation, our time / muparser's time:\n");
        for (const TCase& c : Cases) {
            const std::string base = std::string("/") + c.Name + "/iterations:1000000";
            const auto ours = FTimes.find("Ours" + base);
            const auto compiled = FTimes.find("MuparserCompiled" + base);
            const auto parsed = FTimes.find("MuparserParsed" + base);
            if (ours == FTimes.end() || compiled == FTimes.end() || parsed == FTimes.end())
                continue;
            std::printf("  %-10s vs byte code %6.2f   vs parse and evaluate %6.2f\n", c.Name,
                ours->second / compiled->second, ours->second / parsed->second);
        }
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int argc, char** argv)
{
    for (const TCase& c : Cases) {
        benchmark::RegisterBenchmark((std::string("Ours/") + c.Name).c_str(), BM_Ours, c)
            ->Iterations(1000000);
        benchmark::RegisterBenchmark((std::string("MuparserCompiled/") + c.Name).c_str(), BM_PeerCompiled, c)
            ->Iterations(1000000);
        benchmark::RegisterBenchmark((std::string("MuparserParsed/") + c.Name).c_str(), BM_PeerParsed, c)
            ->Iterations(1000000);
    }
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
