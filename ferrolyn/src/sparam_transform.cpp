#include "sparam_transform.h"

#include <cmath>
#include <math.h>

namespace {
constexpr double kRadPerDegree = 0.017453292519943295;   // pi / 180
constexpr double kNeperPerDb = 0.11512925464970229;      // ln(10) / 20

// magnitude × (cos, sin) of an angle in degrees. glibc's sincos gives the
// values of cos and sin in one reduction of the angle.
Transform2RI::Triple polar(double magnitude, double degrees)
{
    double s = 0.0;
    double c = 0.0;
    ::sincos(degrees * kRadPerDegree, &s, &c);
    return Transform2RI::Triple(magnitude * c, magnitude * s, 0.0);
}
} // namespace

Transform2RI::~Transform2RI() = default;

Transform2RI::Triple TransformMA2RI::Transform(double a, double b) const
{
    return polar(a, b);
}

Transform2RI::Triple TransformDB2RI::Transform(double a, double b) const
{
    return polar(std::exp(a * kNeperPerDb), b);
}

Transform2RI::Triple TransformRI2RI::Transform(double a, double b) const
{
    return Triple(a, b, 0.0);
}

namespace ferrolyn {
const TransformMA2RI kTransformMA2RI;
const TransformDB2RI kTransformDB2RI;
const TransformRI2RI kTransformRI2RI;
} // namespace ferrolyn
