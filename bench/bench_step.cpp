// Cost of one step against the floor of clearing its bitmap, and of a run
// set-up against the 10,000 random draws it has to make.
//
// The fields are taken from the program's own loop with a fixed seed: right
// after the first run set-up, after 50 frames and after 500 frames. Beside
// the step, "floor" times what any step on that field has to pay: the clear,
// the 100 column copies of the commit and the library's drawing calls for
// that step's ignitions.
#include "field.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const unsigned SEED = 20261215;
BITMAP *page;

struct Field {
    int p[SIZE][SIZE];
    int count;
    std::vector<int> ignited;  // cells that catch fire in the next step, as 100x + y
};

// The field that the program holds at its frame `frames` (counted from 0),
// the frames run as the main loop runs them with no key held.
Field field_at(int frames)
{
    srand(SEED);
    cmpt_feu = 0;
    for (int f = 0; f < frames; f++)
        while (!next_frame(page, false))
            continue;
    // The frame's own run, before its step.
    while (cmpt_feu == 0)
        init_run();
    Field field;
    memcpy(field.p, P, sizeof P);
    field.count = cmpt_feu;
    propagation(page);
    for (int x = 0; x < SIZE; x++)
        for (int y = 0; y < SIZE; y++)
            if (P[x][y] == FIRE_A || P[x][y] == FIRE_B)
                field.ignited.push_back(SIZE * x + y);
    return field;
}

void load(const Field &field)
{
    memcpy(P, field.p, sizeof P);
    memcpy(NP, field.p, sizeof NP);
    cmpt_feu = field.count;
}

using Clock = std::chrono::steady_clock;

// Times `work` alone in each iteration, after `prepare`, which is not timed.
template <class Prepare, class Work>
void timed(benchmark::State &state, Prepare prepare, Work work)
{
    for (auto _ : state) {
        prepare();
        const auto start = Clock::now();
        work();
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_clear(benchmark::State &state)
{
    timed(state, [] {}, [] { clear_bitmap(page); });
}
BENCHMARK(BM_clear)->UseManualTime();

void BM_step(benchmark::State &state)
{
    const Field field = field_at(static_cast<int>(state.range(0)));
    timed(state, [&] { load(field); }, [] { propagation(page); });
    state.counters["burning"] = field.count;
    state.counters["ignited"] = static_cast<double>(field.ignited.size());
}
BENCHMARK(BM_step)->Arg(0)->Arg(50)->Arg(500)->UseManualTime();

void BM_floor(benchmark::State &state)
{
    const Field field = field_at(static_cast<int>(state.range(0)));
    timed(state, [&] { load(field); }, [&] {
        clear_bitmap(page);
        for (int cell : field.ignited) {
            const int x = cell / SIZE, y = cell % SIZE;
            if (field.p[x][y] == FUEL_A)
                rectfill(page, 8 * x, 6 * y, 8 * x + 8, 6 * y + 6, FIRE_A);
            else
                circlefill(page, 8 * x, 6 * y, 5, FIRE_B);
        }
        for (int x = 0; x < SIZE; x++)
            memcpy(P[x], NP[x], sizeof P[x]);
    });
}
BENCHMARK(BM_floor)->Arg(0)->Arg(50)->Arg(500)->UseManualTime();

void BM_setup(benchmark::State &state)
{
    srand(SEED);
    timed(state, [] {}, [] { init_run(); });
}
BENCHMARK(BM_setup)->UseManualTime();

void BM_draws(benchmark::State &state)
{
    srand(SEED);
    timed(state, [] {}, [] {
        int sum = 0;
        for (int i = 0; i < SIZE * SIZE; i++)
            sum += rand();
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_draws)->UseManualTime();

// Prints the usual table, then the ratios that matter. With repetitions,
// the ratios are taken between medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median)
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double clear = times["BM_clear/manual_time"];
        printf("\nratios (goal: step / clear <= 2.0, set-up / draws <= 1.3)\n");
        for (const char *frames : {"0", "50", "500"}) {
            const double step = times[std::string("BM_step/") + frames + "/manual_time"];
            const double floor = times[std::string("BM_floor/") + frames + "/manual_time"];
            printf("  field at frame %3s: step / clear %.2f   floor / clear %.2f   step / floor %.2f\n",
                   frames, step / clear, floor / clear, step / floor);
        }
        printf("  set-up / 10,000 draws: %.2f\n",
               times["BM_setup/manual_time"] / times["BM_draws/manual_time"]);
    }

private:
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "bench_step: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(8);
    page = create_bitmap(WINDOW_WIDTH, WINDOW_HEIGHT);
    if (!page) {
        fprintf(stderr, "bench_step: cannot create the bitmap\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
END_OF_MAIN()
