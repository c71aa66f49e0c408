#include "sparam_transform.h"

#include <cmath>

namespace {
constexpr double kRadPerDegree = 0.017453292519943295;   // pi / 180
constexpr double kNeperPerDb = 0.11512925464970229;      // ln(10) / 20
} // namespace

Transform2RI::~Transform2RI() = default;

Transform2RI::Triple TransformMA2RI::Transform(double a, double b) const
{
    const double angle = b * kRadPerDegree;
    return Triple(a * std::cos(angle), a * std::sin(angle), 0.0);
}

Transform2RI::Triple TransformDB2RI::Transform(double a, double b) const
{
    const double magnitude = std::exp(a * kNeperPerDb);
    const double angle = b * kRadPerDegree;
    return Triple(magnitude * std::cos(angle), magnitude * std::sin(angle), 0.0);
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
