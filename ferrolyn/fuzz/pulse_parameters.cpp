// Fuzz target: the numeric exports on arbitrary arrays: pulse parameters
// of the input's doubles (the first two as the reference levels), and a
// quadratic table through them evaluated at them.
#include "ferrolyn/ferrolyn.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<double> values(size / sizeof(double));
    if (!values.empty())
        std::memcpy(values.data(), data, values.size() * sizeof(double));
    if (values.size() < 2)
        return 0;

    const double low = values[0];
    const double high = values[1];
    const std::vector<double> samples(values.begin() + 2, values.end());
    double out[6] = {};
    (void)FerrolynDLL_pulse_parameters(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5], samples.data(),
                                       static_cast<uint32_t>(samples.size()), low, high);
    // Plain levels in (0, 1) whatever the input says, so the edges are searched.
    (void)FerrolynDLL_pulse_parameters(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5], samples.data(),
                                       static_cast<uint32_t>(samples.size()), 0.1, 0.9);

    std::vector<FerrolynDLLPoint> points;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
        points.push_back({values[i], values[i + 1], values[i + 2]});
    std::vector<FerrolynDLLSegment> table(points.size() / 2 + 1);
    if (FerrolynDLL_init_quadratic_polynomial_table(table.data(), points.data(), static_cast<uint32_t>(points.size()))
            .code == 0) {
        std::vector<double> xs = values;
        (void)FerrolynDLL_quadratic_interpolation(xs.data(), static_cast<int32_t>(xs.size()), table.data(),
                                                  static_cast<int32_t>(points.size() / 2));
    }
    return 0;
}
