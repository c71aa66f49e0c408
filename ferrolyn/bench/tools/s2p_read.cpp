// Reads S2P files with the core's reader, for the comparison with another
// reader and for timing it from a script.
//   s2p_read dump <file> [kind]    frequency (Hz) and the RI pairs of S11,
//                                  S21, S12, S22, one row per line
//   s2p_read time <file> <repeats> the best time of reading the file and
//                                  turning every row into RI pairs
#include "error_texts.h"
#include "s2p_file.h"

#include "marlowan/debug_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const SParaType<1>* const kFileOrder[] = {&tavendra::kS11, &tavendra::kS21, &tavendra::kS12,
                                          &tavendra::kS22};

int dump(const char* path, char kind)
{
    const CS2PDataFile file(kind, path);
    const bool uncertainties = kind == 'U' || kind == 'u';
    std::printf("rows %d\n", file.GetRowCount());
    for (int32_t r = 0; r < file.GetRowCount(); ++r) {
        std::printf("%.17g", file.GetFrequency(r));
        if (uncertainties) {
            for (int32_t c = 1; c <= 4; ++c)
                std::printf(" %.17g", file.GetValue(r, c));
        } else {
            for (const SParaType<1>* s : kFileOrder) {
                const auto [re, im, u] = file.GetSParameter(r, s);
                (void)u;
                std::printf(" %.17g %.17g", re, im);
            }
        }
        std::printf("\n");
    }
    return 0;
}

int timeReads(const char* path, int repeats)
{
    double best = 1e300;
    int32_t rows = 0;
    volatile double sink = 0.0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const CS2PDataFile file('S', path);
        rows = file.GetRowCount();
        double sum = 0.0;
        for (int32_t r = 0; r < rows; ++r) {
            sum += file.GetFrequency(r);
            for (const SParaType<1>* s : kFileOrder) {
                const auto [re, im, u] = file.GetSParameter(r, s);
                sum += re + im + u;
            }
        }
        sink = sink + sum;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("seconds %.6f rows %d\n", best, rows);
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: s2p_read dump <file> [kind] | s2p_read time <file> <repeats>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    marlowan::setDebugOutputSink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    try {
        if (std::strcmp(argv[1], "dump") == 0)
            return dump(argv[2], argc > 3 ? argv[3][0] : 'S');
        if (std::strcmp(argv[1], "time") == 0 && argc > 3)
            return timeReads(argv[2], std::max(1, std::atoi(argv[3])));
    } catch (const FerrolynDLLError& e) {
        std::printf("error %d\n", e.code);
        return 1;
    }
    return usage();
}
