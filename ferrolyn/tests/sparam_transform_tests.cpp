// The S-parameter representations, each turned into (real, imaginary, 0).
#include "sparam_transform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ferrolyn;

namespace {

// A tolerance of 0.0 makes EXPECT_NEAR demand equality, so rows with one must come out to the
// exact double; the others allow for rounding in the logarithm, exponential or root.
TEST(SParameterTransforms, HandComputedPairs)
{
    const struct {
        const char* label;
        const Transform2RI& transform;
        double a, b;
        double re, im;
        double tolerance;
    } cases[] = {
        // cos(90°) in doubles is about 6.1e-17, not 0.
        {"MA 1/90", kTransformMA2RI, 1.0, 90.0, 6.123233995736766e-17, 1.0, 0.0},
        {"MA 2/-45", kTransformMA2RI, 2.0, -45.0, std::sqrt(2.0), -std::sqrt(2.0), 4e-16},
        {"MA negative magnitude", kTransformMA2RI, -1.0, 0.0, -1.0, 0.0, 0.0},
        {"DB 0/0", kTransformDB2RI, 0.0, 0.0, 1.0, 0.0, 0.0},
        {"DB -20/180", kTransformDB2RI, -20.0, 180.0, -0.1, 1.2246467991473532e-17, 3e-17},
        {"DB 6.0206/0", kTransformDB2RI, 20.0 * std::log10(2.0), 0.0, 2.0, 0.0, 4e-16},
        {"RI", kTransformRI2RI, 0.3, -0.4, 0.3, -0.4, 0.0},
    };
    for (const auto& c : cases) {
        const auto [re, im, u] = c.transform.Transform(c.a, c.b);
        EXPECT_NEAR(re, c.re, c.tolerance) << c.label;
        EXPECT_NEAR(im, c.im, c.tolerance) << c.label;
        EXPECT_EQ(u, 0.0) << c.label;
    }
}

// The calls go through base pointers here, so the virtual path has to give the same tuple as the
// concrete objects.
TEST(SParameterTransforms, SameThroughTheBase)
{
    const Transform2RI* transforms[] = {&kTransformMA2RI, &kTransformDB2RI, &kTransformRI2RI};
    EXPECT_EQ(transforms[2]->Transform(1.5, -2.5), std::make_tuple(1.5, -2.5, 0.0));
    // Only the sine part is compared exactly, because the cosine of 90 degrees is not 0 in
    // doubles.
    EXPECT_EQ(std::get<1>(transforms[0]->Transform(1.0, 90.0)), 1.0);
    EXPECT_EQ(std::get<0>(transforms[1]->Transform(0.0, 0.0)), 1.0);
}

TEST(SParameterTransforms, ExactlyTheFormulas)
{
    // One reduction for cosine and sine gives the same doubles as two.
    for (int i = -4000; i <= 4000; ++i) {
        // The angle runs from -494.8 to 494.8 degrees, more than a full turn each way, and the
        // magnitude from -3 to 5.
        const double b = i * 0.1237;
        const double a = 1.0 + i * 0.001;
        const double angle = b * 0.017453292519943295;
        EXPECT_EQ(kTransformMA2RI.Transform(a, b), std::make_tuple(a * std::cos(angle), a * std::sin(angle), 0.0))
            << b;
        // The decibel value passed is -a, hence the minus: a = 2 means -2 dB and m of about 0.794.
        const double m = std::exp(-a * 0.11512925464970229);
        EXPECT_EQ(kTransformDB2RI.Transform(-a, b), std::make_tuple(m * std::cos(angle), m * std::sin(angle), 0.0))
            << b;
    }
}

} // namespace
