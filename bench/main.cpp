#include <benchmark/benchmark.h>

// The render benchmarks run the signal path and the measurement alone: no parameter tree, no
// message manager.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
