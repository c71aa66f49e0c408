// Records, descriptors and stored number forms of a calibration data set.
#ifndef TAVENDRA_TAVENDRA_TYPES_H
#define TAVENDRA_TAVENDRA_TYPES_H

#include "tavendra/tavendra_export.h"
#include "kvn_common/measurement.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Table values cross the interface as (element 0, element 1[, element 2]).
using TavendraValuePair = std::pair<double, double>;
using TavendraValueTriple = std::tuple<double, double, double>;

struct CalInfo {
    std::string date;
    std::string lab;
    std::string eng;
};

// The float records below are stored byte for byte in the buffers, so their
// layout is fixed.
struct DiodeParam {
    float r_null;
    float r_ser;
    float n_ref;
    float a_therm;
    float b_therm;
    float c_therm;
    float d_therm;
    float c_j;
};
// Catches an added or widened field, 8 * 4 = 32 bytes, but not two swapped floats: the size stays
// the same while the stored bytes change meaning.
static_assert(sizeof(DiodeParam) == 32, "DiodeParam is stored as 8 floats");

struct PerChannelModelParam {
    float c_a;
    float c_b;
    float c_c;
    float r_a;
    float r_b;
};
static_assert(sizeof(PerChannelModelParam) == 20, "PerChannelModelParam is stored as 5 floats");

struct GlobalModelParam {
    float c_k;
    float a_lin;
    float b_lin;
};
static_assert(sizeof(GlobalModelParam) == 12, "GlobalModelParam is stored as 3 floats");

struct MiscNum {
    // 0.5 is stored as 0.5 * 2^30 = 536870912, and the word spans -2 to just below 2.
    int32_t a_dither;   // fixed point, 30 fraction bits
    float t_ref;
    float f_ref;
    float p_min;
    float p_max;
};
static_assert(sizeof(MiscNum) == 20, "MiscNum is stored as 5 words");

struct Noise {
    float voltage;
    float f_c;
};
static_assert(sizeof(Noise) == 8, "Noise is stored as 2 floats");

// Packed value records of the buffer formats.
struct ZeroOffset {
    int32_t first;
    int32_t second;
};
static_assert(sizeof(ZeroOffset) == 8, "ZeroOffset is two fixed-point words");

// A is the stored form of the first element: signed or unsigned fixed point, or float. The second
// is a float in all three forms used here.
template <typename A, typename B>
struct Sclr {
    A first;
    B second;
};
// The checks cover the instantiations the converters return; another one needs its own check.
static_assert(sizeof(Sclr<int32_t, float>) == 8, "Sclr is two words");
static_assert(sizeof(Sclr<uint32_t, float>) == 8, "Sclr is two words");
static_assert(sizeof(Sclr<float, float>) == 8, "Sclr is two words");

template <typename A, typename B>
struct Cplx {
    A re;
    B im;
    B unc;
};
static_assert(sizeof(Cplx<float, float>) == 12, "Cplx is three floats");

// S-parameter kind descriptor; the library's registry is tavendra::kS11 ...
template <int N>
struct SParaType {
    const char* name;
    int32_t index;
    // A walk along the list must stop when next points to the descriptor itself; waiting for null
    // would loop forever.
    const SParaType* next;   // the sentinel links to itself
};

struct SParaFreqPoint {
    // Row by row, so S21 is at 2 * (2 - 1) + (1 - 1) = 2. The standard does not fix the layout of
    // a tuple, so values are stored through Cplx, not copied as bytes.
    TavendraValueTriple s[4];   // S11, S12, S21, S22
};

// freqs[i] and points[i] describe the same point, so both vectors must keep equal length and
// order.
struct SParaDevice {
    int32_t flags = 0;
    double pMin = 0.0;
    double pMax = 0.0;
    std::vector<double> freqs;
    std::vector<SParaFreqPoint> points;
    std::string mnemonic;
};

struct LinPoint {
    std::vector<double> coefficients;
    double sigma = 0.0;
};

// levels[i] goes with points[i], as in SParaDevice.
struct LinChannel {
    std::vector<double> levels;
    std::vector<LinPoint> points;
};

// Interpolation polynomial scale objects, one per polynomial type 1..12.
class TAVENDRA_API TransformIntPoly {
public:
    virtual ~TransformIntPoly();
    virtual double scale(double x) const = 0;
    // The argument type picks the overload: scale(1) calls this one and scale(1.0) the double one.
    // An int64_t argument is ambiguous and does not compile.
    virtual int32_t scale(int32_t n) const = 0;
};

// Each class overrides both overloads. Overriding just one would hide the other in calls made
// through the derived type.
#define TAVENDRA_DECLARE_TRANSFORM(N)                           \
    class TAVENDRA_API TransformIntPoly##N : public TransformIntPoly { \
    public:                                                     \
        ~TransformIntPoly##N() override;                        \
        double scale(double x) const override;                  \
        int32_t scale(int32_t n) const override;                \
    };
TAVENDRA_DECLARE_TRANSFORM(1)
TAVENDRA_DECLARE_TRANSFORM(2)
TAVENDRA_DECLARE_TRANSFORM(3)
TAVENDRA_DECLARE_TRANSFORM(4)
TAVENDRA_DECLARE_TRANSFORM(5)
TAVENDRA_DECLARE_TRANSFORM(6)
TAVENDRA_DECLARE_TRANSFORM(7)
TAVENDRA_DECLARE_TRANSFORM(8)
TAVENDRA_DECLARE_TRANSFORM(9)
TAVENDRA_DECLARE_TRANSFORM(10)
TAVENDRA_DECLARE_TRANSFORM(11)
TAVENDRA_DECLARE_TRANSFORM(12)
#undef TAVENDRA_DECLARE_TRANSFORM

namespace tavendra {

// This library's own registries (compared by identity inside the library).
extern TAVENDRA_API const CMeasurement kMisc;
extern TAVENDRA_API const CMeasurement kAbs;
extern TAVENDRA_API const CMeasurement kRefl;
extern TAVENDRA_API const CMeasurement kTemp;
extern TAVENDRA_API const CMeasurement kLin;
extern TAVENDRA_API const CMeasurement kSPar;
extern TAVENDRA_API const CMeasurement kUnknown;

// Use the addresses of these objects as the kind arguments of CTavendra; a copied descriptor is
// not recognised.
extern TAVENDRA_API const SParaType<1> kS11;
extern TAVENDRA_API const SParaType<1> kS12;
extern TAVENDRA_API const SParaType<1> kS21;
extern TAVENDRA_API const SParaType<1> kS22;
extern TAVENDRA_API const SParaType<1> kSParaUnknown;

// The scale classes have no data members and their methods are const, so one shared object per
// type is enough.
extern TAVENDRA_API const TransformIntPoly1 kTransformIntPoly1;
extern TAVENDRA_API const TransformIntPoly2 kTransformIntPoly2;
extern TAVENDRA_API const TransformIntPoly3 kTransformIntPoly3;
extern TAVENDRA_API const TransformIntPoly4 kTransformIntPoly4;
extern TAVENDRA_API const TransformIntPoly5 kTransformIntPoly5;
extern TAVENDRA_API const TransformIntPoly6 kTransformIntPoly6;
extern TAVENDRA_API const TransformIntPoly7 kTransformIntPoly7;
extern TAVENDRA_API const TransformIntPoly8 kTransformIntPoly8;
extern TAVENDRA_API const TransformIntPoly9 kTransformIntPoly9;
extern TAVENDRA_API const TransformIntPoly10 kTransformIntPoly10;
extern TAVENDRA_API const TransformIntPoly11 kTransformIntPoly11;
extern TAVENDRA_API const TransformIntPoly12 kTransformIntPoly12;

// The scale object of an interpolation polynomial type, null outside 1..12.
TAVENDRA_API const TransformIntPoly* intPolyTransform(int32_t type);

} // namespace tavendra

#endif
