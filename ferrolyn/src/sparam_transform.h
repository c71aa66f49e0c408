// The representations of a complex S-parameter in network analyzer files,
// each turned into the (real, imaginary, uncertainty) triple that a
// calibration data set stores.
#ifndef FERROLYN_SPARAM_TRANSFORM_H
#define FERROLYN_SPARAM_TRANSFORM_H

#include <tuple>

class Transform2RI {
public:
    using Triple = std::tuple<double, double, double>;
    virtual ~Transform2RI();
    virtual Triple Transform(double a, double b) const = 0;
};

// Linear magnitude a, angle b in degrees.
class TransformMA2RI : public Transform2RI {
public:
    Triple Transform(double a, double b) const override;
};

// Magnitude a in dB, angle b in degrees.
class TransformDB2RI : public Transform2RI {
public:
    Triple Transform(double a, double b) const override;
};

// Real part a, imaginary part b.
class TransformRI2RI : public Transform2RI {
public:
    Triple Transform(double a, double b) const override;
};

namespace ferrolyn {
extern const TransformMA2RI kTransformMA2RI;
extern const TransformDB2RI kTransformDB2RI;
extern const TransformRI2RI kTransformRI2RI;
} // namespace ferrolyn

#endif
