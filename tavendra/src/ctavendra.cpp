/*
 * Holds one calibration data set in memory: text fields, per-channel parameters, correction tables
 * over frequency, level, temperature and channel, linearity polynomials and S-parameter devices.
 * Sizing calls such as SetAbsoCalPointNumber and SetChannelNumber create the cells, and the value
 * accessors check indexes against the current sizes, so sizes have to be set before values.
 * Channel and point counts may come in either order, because a sizing call builds on the counts
 * already recorded. Axis setters accept values in any order; CheckMonotonicity tests the order on
 * request, and the index lookups depend on it.
 */
#include "tavendra/ctavendra.h"
#include "tavendra/ctavendrautil.h"

#include "tavendra_internal.h"
#include "xmltext.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <new>
#include <utility>

KVN_DEFINE_MEASUREMENT_KINDS(tavendra)

namespace tavendra {
// Defined from last to first because each entry stores the address of its successor. From kS11 the
// chain runs through kS12, kS21 and kS22 to kSParaUnknown, which points to itself, so a walk has
// to stop at index -1 and cannot wait for a null pointer. Indexes 0 to 3 are positions in
// SParaFreqPoint::s.
const SParaType<1> kSParaUnknown = {"unknown s-parameter", -1, &kSParaUnknown};
const SParaType<1> kS22 = {"S22", 3, &kSParaUnknown};
const SParaType<1> kS21 = {"S21", 2, &kS22};
const SParaType<1> kS12 = {"S12", 1, &kS21};
const SParaType<1> kS11 = {"S11", 0, &kS12};
} // namespace tavendra

using namespace tavendra;

// Version and revision are characters, not integers: '2' does not equal 2.
const char CTavendra::latestTVDVersion = '2';
const char CTavendra::latestTVDRevision = '4';
const int32_t CTavendra::maxInfoStringLength = 63;
const int32_t CTavendra::maxMnemonicLength = 127;
// The sParaCorr constants are single bits that combine with |; for example 1 | 4 = 5 carries
// sParaCorr_activeAfterReset and sParaCorr_deviceLocked.
const int32_t CTavendra::sParaCorr_activeAfterReset = 1;
const int32_t CTavendra::sParaCorr_stateLocked = 2;
const int32_t CTavendra::sParaCorr_deviceLocked = 4;
// Bit 31 makes the int32_t negative (-2147483648), so test this flag with & against zero, not with
// a > 0 comparison.
const int32_t CTavendra::sParaCorr_useFactoryFlags = static_cast<int32_t>(0x80000000u);
const int32_t CTavendra::sParaDev_writeProtected = 1;

namespace {

// NaN marks a value as not set. It compares unequal even to itself, so == kNaN can't detect it;
// the code tests with isNaNFloat instead.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const DiodeParam kUnsetDiodeParam = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
const PerChannelModelParam kUnsetPerChannelModelParam = {kNaN, kNaN, kNaN, kNaN, kNaN};
const GlobalModelParam kUnsetGlobalModelParam = {kNaN, kNaN, kNaN};
// Used by both the constructor and Reinitialize, so a fresh set and a cleared one start with the
// same values here.
const MiscNum kInitialMiscNum = {-1, kNaN, kNaN, kNaN, kNaN};
const Noise kInitialNoise = {kNaN, kNaN};

// Sizing operations report exhausted memory as 101.
template <typename F>
void withMemoryGuard(F&& f)
{
    try {
        // Only the two exception types below are translated; anything else thrown by f passes
        // through unchanged.
        f();
    } catch (const std::bad_alloc&) {
        fail(101);
    } catch (const std::length_error&) {
        // A vector or string asked to grow beyond max_size() throws length_error without trying to
        // allocate, so it is reported like exhausted memory.
        fail(101);
    }
}

// Counts chars, not displayed characters. With max = 63 a text of 63 chars stays whole and one of
// 64 loses its last. max must not be negative: the cast to size_t would turn it into a huge limit
// and nothing would be cut.
std::string cut(const std::string& s, int32_t max)
{
    return s.size() > static_cast<size_t>(max) ? s.substr(0, static_cast<size_t>(max)) : s;
}

// The text as stored (cut), or 213, with the field named, when a store
// could not hold it.
std::string storableText(const std::string& s, int32_t max, const std::string& field)
{
    std::string text;
    // Cutting comes before the check, so only the part that is kept can cause a refusal; a char at
    // position 70 of a sensor name has no effect.
    withMemoryGuard([&] { text = cut(s, max); });
    checkStorableText(text, field);
    return text;
}

// Dereferences kind, so callers have to validate it first; the calibration setters do that through
// calInfoOf.
std::string fieldOfKind(const char* field, const CMeasurement* kind)
{
    return std::string(field) + " (" + kind->name + ")";
}

bool anyNaN(const DiodeParam& p)
{
    // Lists the same eight fields that kUnsetDiodeParam fills. A field added to DiodeParam has to
    // be added here as well, or a NaN in it would go unnoticed.
    const float v[] = {p.r_null, p.r_ser, p.n_ref, p.a_therm, p.b_therm, p.c_therm, p.d_therm, p.c_j};
    return std::any_of(std::begin(v), std::end(v), isNaNFloat);
}

// A new device starts with one point at frequency 0 that describes an ideal through connection:
// S11 (index 0) and S22 (index 3) are 0, S12 (index 1) and S21 (index 2) are 1. freqs and points
// have the same length from the start, which the index checks rely on.
SParaDevice newDevice()
{
    SParaDevice d;
    d.freqs.assign(1, 0.0);
    SParaFreqPoint p;
    p.s[0] = CTavendra::ValueTriple(0.0, 0.0, 0.0);
    p.s[1] = CTavendra::ValueTriple(1.0, 0.0, 0.0);
    p.s[2] = CTavendra::ValueTriple(1.0, 0.0, 0.0);
    p.s[3] = CTavendra::ValueTriple(0.0, 0.0, 0.0);
    d.points.assign(1, p);
    return d;
}

// Filler for points added to an existing device. Unlike the first point from newDevice, its
// transmission values are 0 as well, so the caller has to set all four parameters.
SParaFreqPoint zeroPoint()
{
    SParaFreqPoint p;
    for (auto& t : p.s)
        t = CTavendra::ValueTriple(0.0, 0.0, 0.0);
    return p;
}

// Finds the last axis entry that is not greater than x; the axis must be ascending. For {1, 2, 4},
// x = 2 gives 1, x = 3 gives 1, x = 9 gives 2 and x = 0.5 gives -1. With duplicates {1, 2, 2, 4},
// x = 2 gives 2, the later one. An empty axis gives -1, so callers have to handle -1 before using
// the result as an index.
int32_t lastNotAbove(const std::vector<double>& axis, double x)
{
    // NaN compares false everywhere, so upper_bound then runs to the end.
    auto it = std::upper_bound(axis.begin(), axis.end(), x,
                               [](double v, double a) { return v < a; });
    return static_cast<int32_t>(it - axis.begin()) - 1;
}

// Fails with the given code at the first descending pair. Equal neighbours pass, so {1, 2, 2} is
// accepted, and axes with no or one entry pass without a comparison. A pair containing NaN
// compares false and does not trigger the failure either.
void checkSorted(const std::vector<double>& axis, int32_t code)
{
    for (size_t i = 1; i < axis.size(); ++i)
        if (axis[i - 1] > axis[i])
            fail(code);
}

} // namespace

// ---------------------------------------------------------------- lifetime

CTavendra::CTavendra()
    : m_calInfo(6), m_globalModelParam{0.0f, 0.0f, 0.0f}, m_miscNum(kInitialMiscNum),
      m_noise(kInitialNoise), m_tempOffset(kNaN)
{
    try {
        // The property tree starts with an empty "properties" node rather than with no node at
        // all.
        m_properties.reset(new PropertyStore);
        m_properties->tree.put_child("properties", kvn::PropertyTree());
    } catch (const std::bad_alloc&) {
        fail(101);
    }
}

CTavendra::CTavendra(const CTavendra& other)
    : m_clipInsteadOfFailForFixedPointConversions(other.m_clipInsteadOfFailForFixedPointConversions),
      m_clipInsteadOfFailForFloatingPointConversions(other.m_clipInsteadOfFailForFloatingPointConversions),
      m_sourceVersion(other.m_sourceVersion), m_sensorName(other.m_sensorName),
      m_stockNumber(other.m_stockNumber), m_attribute(other.m_attribute),
      m_serialNumber(other.m_serialNumber), m_serialNumberInternal(other.m_serialNumberInternal),
      m_calInfo(other.m_calInfo), m_expiryDate(other.m_expiryDate),
      m_certificateNo(other.m_certificateNo), m_zeroDefaults(other.m_zeroDefaults),
      m_diodeParams(other.m_diodeParams), m_diodeParamsSet(other.m_diodeParamsSet),
      m_perChannelModelParams(other.m_perChannelModelParams),
      m_globalModelParam(other.m_globalModelParam), m_modelParamsSet(other.m_modelParamsSet),
      m_miscNum(other.m_miscNum), m_noise(other.m_noise), m_ditherParams(other.m_ditherParams),
      m_channelDependentDither(other.m_channelDependentDither), m_tempOffset(other.m_tempOffset),
      m_channelNumber(other.m_channelNumber), m_absoFreqs(other.m_absoFreqs),
      m_absoLevels(other.m_absoLevels), m_absoCF(other.m_absoCF), m_reflFreqs(other.m_reflFreqs),
      m_reflLevels(other.m_reflLevels), m_reflCoeff(other.m_reflCoeff),
      m_tempFreqs(other.m_tempFreqs), m_tempTemps(other.m_tempTemps),
      m_tempLevels(other.m_tempLevels), m_tempCF(other.m_tempCF),
      m_intPolyType(other.m_intPolyType), m_intPolyDegree(other.m_intPolyDegree),
      m_linCalPointNumber(other.m_linCalPointNumber), m_lin(other.m_lin),
      m_sParaCorrDef(other.m_sParaCorrDef), m_sParaDefaultDevice(other.m_sParaDefaultDevice),
      m_sParaDevices(other.m_sParaDevices)
{
    try {
        // The store is held through a pointer, so it needs a copy of its own; the other members
        // are copied by the initialiser list. A new member has to be added to that list, to
        // takeContentsOf and to Reinitialize.
        m_properties.reset(new PropertyStore(*other.m_properties));
    } catch (const std::bad_alloc&) {
        fail(101);
    }
}

CTavendra::~CTavendra() = default;

// Exchanges the contents member by member without copying table data. The previous contents end up
// in other, and operator= lets them go together with its temporary. A member missing from this
// list would keep its old value after an assignment.
void CTavendra::takeContentsOf(CTavendra& other) noexcept
{
    std::swap(m_clipInsteadOfFailForFixedPointConversions, other.m_clipInsteadOfFailForFixedPointConversions);
    std::swap(m_clipInsteadOfFailForFloatingPointConversions, other.m_clipInsteadOfFailForFloatingPointConversions);
    m_sourceVersion.swap(other.m_sourceVersion);
    m_sensorName.swap(other.m_sensorName);
    m_stockNumber.swap(other.m_stockNumber);
    m_attribute.swap(other.m_attribute);
    m_serialNumber.swap(other.m_serialNumber);
    m_serialNumberInternal.swap(other.m_serialNumberInternal);
    m_calInfo.swap(other.m_calInfo);
    m_expiryDate.swap(other.m_expiryDate);
    m_certificateNo.swap(other.m_certificateNo);
    m_zeroDefaults.swap(other.m_zeroDefaults);
    m_diodeParams.swap(other.m_diodeParams);
    std::swap(m_diodeParamsSet, other.m_diodeParamsSet);
    m_perChannelModelParams.swap(other.m_perChannelModelParams);
    std::swap(m_globalModelParam, other.m_globalModelParam);
    std::swap(m_modelParamsSet, other.m_modelParamsSet);
    std::swap(m_miscNum, other.m_miscNum);
    std::swap(m_noise, other.m_noise);
    m_ditherParams.swap(other.m_ditherParams);
    std::swap(m_channelDependentDither, other.m_channelDependentDither);
    std::swap(m_tempOffset, other.m_tempOffset);
    std::swap(m_channelNumber, other.m_channelNumber);
    m_absoFreqs.swap(other.m_absoFreqs);
    m_absoLevels.swap(other.m_absoLevels);
    m_absoCF.swap(other.m_absoCF);
    m_reflFreqs.swap(other.m_reflFreqs);
    m_reflLevels.swap(other.m_reflLevels);
    m_reflCoeff.swap(other.m_reflCoeff);
    m_tempFreqs.swap(other.m_tempFreqs);
    m_tempTemps.swap(other.m_tempTemps);
    m_tempLevels.swap(other.m_tempLevels);
    m_tempCF.swap(other.m_tempCF);
    std::swap(m_intPolyType, other.m_intPolyType);
    std::swap(m_intPolyDegree, other.m_intPolyDegree);
    std::swap(m_linCalPointNumber, other.m_linCalPointNumber);
    m_lin.swap(other.m_lin);
    std::swap(m_sParaCorrDef, other.m_sParaCorrDef);
    std::swap(m_sParaDefaultDevice, other.m_sParaDefaultDevice);
    m_sParaDevices.swap(other.m_sParaDevices);
    m_properties.swap(other.m_properties);
}

CTavendra& CTavendra::operator=(const CTavendra& other)
{
    // Self-assignment returns early, which saves a full copy that would change nothing.
    if (this == &other)
        return *this;
    try {
        // Build the copy first so that a failure leaves this set whole.
        CTavendra copy(other);
        takeContentsOf(copy);
    } catch (const std::bad_alloc&) {
        // The copy constructor's initialiser list can throw bad_alloc before its body runs, so the
        // code 101 is produced here for that case.
        fail(101);
    }
    return *this;
}

// Returns the data to its empty state with no channels, points or S-parameter devices. The two
// clip settings for number conversion are not touched, so they survive a reinitialisation.
void CTavendra::Reinitialize()
{
    m_sourceVersion.clear();
    m_sensorName.clear();
    m_stockNumber.clear();
    m_attribute.clear();
    m_serialNumber.clear();
    m_serialNumberInternal.clear();
    // Six entries have to remain, one for each index from 0 to 5 that calInfoOf accepts; clearing
    // the vector would leave those lookups without an element.
    m_calInfo.assign(6, CalInfo());
    m_expiryDate.clear();
    m_certificateNo.clear();
    m_zeroDefaults.clear();
    m_diodeParams.clear();
    m_diodeParamsSet = false;
    m_perChannelModelParams.clear();
    // The stored zeros are not visible to callers: while m_modelParamsSet is false,
    // GetGlobalModelParam returns NaNs.
    m_globalModelParam = GlobalModelParam{0.0f, 0.0f, 0.0f};
    m_modelParamsSet = false;
    m_miscNum = kInitialMiscNum;
    m_noise = kInitialNoise;
    m_ditherParams.clear();
    m_channelDependentDither = false;
    m_tempOffset = kNaN;
    m_channelNumber = 0;
    m_absoFreqs.clear();
    m_absoLevels.clear();
    m_absoCF.clear();
    m_reflFreqs.clear();
    m_reflLevels.clear();
    m_reflCoeff.clear();
    m_tempFreqs.clear();
    m_tempTemps.clear();
    m_tempLevels.clear();
    m_tempCF.clear();
    m_intPolyType = 0;
    m_intPolyDegree = 0;
    m_linCalPointNumber = 0;
    m_lin.clear();
    m_sParaCorrDef = 0;
    m_sParaDefaultDevice = 0;
    m_sParaDevices.clear();
    DeleteProperties();
}

// ------------------------------------------------------------ identity

void CTavendra::SetSensorName(const std::string& s) { m_sensorName = storableText(s, maxInfoStringLength, "Sensor name"); }
// As in the other text setters, storableText finishes before the assignment, so a refused text
// leaves the previous value in place.
void CTavendra::SetStockNumber(const std::string& s) { m_stockNumber = storableText(s, maxInfoStringLength, "Stock number"); }
void CTavendra::SetAttribute(const std::string& s) { m_attribute = storableText(s, maxInfoStringLength, "Attribute"); }
void CTavendra::SetSerialNumber(const std::string& s) { m_serialNumber = storableText(s, maxInfoStringLength, "Serial number"); }
void CTavendra::SetSerialNumberInternal(const std::string& s) { m_serialNumberInternal = storableText(s, maxInfoStringLength, "Internal serial number"); }
void CTavendra::SetExpiryDate(const std::string& s) { m_expiryDate = storableText(s, maxInfoStringLength, "Expiry date"); }
void CTavendra::SetCertificateNo(const std::string& s) { m_certificateNo = storableText(s, maxInfoStringLength, "Certificate number"); }

const CalInfo& CTavendra::calInfoOf(const CMeasurement* kind) const
{
    // The limit of 5 matches the six entries of m_calInfo. Null and out-of-range kinds end in 105,
    // before the index is used.
    if (!kind || kind->index < 0 || kind->index > 5)
        fail(105);
    return m_calInfo[static_cast<size_t>(kind->index)];
}

CalInfo& CTavendra::calInfoOf(const CMeasurement* kind)
{
    // Reuses the range check of the const overload. Casting const away is valid because this
    // object is not const in this overload.
    return const_cast<CalInfo&>(static_cast<const CTavendra*>(this)->calInfoOf(kind));
}

const std::string& CTavendra::GetCalDate(const CMeasurement* kind) const { return calInfoOf(kind).date; }
const std::string& CTavendra::GetCalLab(const CMeasurement* kind) const { return calInfoOf(kind).lab; }
const std::string& CTavendra::GetCalEng(const CMeasurement* kind) const { return calInfoOf(kind).eng; }
void CTavendra::SetCalDate(const CMeasurement* kind, const std::string& s)
{
    // This lookup has to come first: it rejects a null kind before fieldOfKind reads kind->name.
    CalInfo& info = calInfoOf(kind);
    info.date = storableText(s, maxInfoStringLength, fieldOfKind("Calibration date", kind));
}
void CTavendra::SetCalLab(const CMeasurement* kind, const std::string& s)
{
    CalInfo& info = calInfoOf(kind);
    info.lab = storableText(s, maxInfoStringLength, fieldOfKind("Calibration laboratory", kind));
}
void CTavendra::SetCalEng(const CMeasurement* kind, const std::string& s)
{
    CalInfo& info = calInfoOf(kind);
    info.eng = storableText(s, maxInfoStringLength, fieldOfKind("Calibration engineer", kind));
}

// ----------------------------------------------------- parameter records

const DiodeParam& CTavendra::GetDiodeParam(int32_t ch) const
{
    CheckChannelRange(ch);
    // Returns a reference, either into m_diodeParams or to the shared NaN record, so callers
    // should copy it before changing the channel number. The flag covers all channels together,
    // not just ch.
    return m_diodeParamsSet ? m_diodeParams[static_cast<size_t>(ch)] : kUnsetDiodeParam;
}

void CTavendra::SetDiodeParam(int32_t ch, const DiodeParam& p)
{
    CheckChannelRange(ch);
    m_diodeParams[static_cast<size_t>(ch)] = p;
    // The flag is recomputed after every write, so a NaN written to one channel hides the
    // parameters of all channels, and replacing that NaN brings them back.
    updateDiodeParamsSet();
}

void CTavendra::updateDiodeParamsSet()
{
    // One NaN in one channel is enough to clear the flag. With three channels and only c_j of
    // channel 1 set to NaN, GetDiodeParam(0) also returns the all-NaN record, while the stored
    // values of channel 0 stay as they were.
    m_diodeParamsSet = std::none_of(m_diodeParams.begin(), m_diodeParams.end(), anyNaN);
}

const PerChannelModelParam& CTavendra::GetPerChannelModelParam(int32_t ch) const
{
    CheckChannelRange(ch);
    // Depends on the flag that SetGlobalModelParam maintains, so per-channel values read as NaN
    // until a complete global record has been set.
    return m_modelParamsSet ? m_perChannelModelParams[static_cast<size_t>(ch)] : kUnsetPerChannelModelParam;
}

void CTavendra::SetPerChannelModelParam(int32_t ch, const PerChannelModelParam& p)
{
    CheckChannelRange(ch);
    // Leaves m_modelParamsSet alone. The value is stored even when the flag is false and becomes
    // readable once SetGlobalModelParam gets a record without NaN.
    m_perChannelModelParams[static_cast<size_t>(ch)] = p;
}

const GlobalModelParam& CTavendra::GetGlobalModelParam() const
{
    return m_modelParamsSet ? m_globalModelParam : kUnsetGlobalModelParam;
}

void CTavendra::SetGlobalModelParam(const GlobalModelParam& p)
{
    m_globalModelParam = p;
    // This one record decides for the global and the per-channel model parameters alike. A NaN in
    // any of its three fields marks both as not set without erasing the per-channel values.
    m_modelParamsSet = !isNaNFloat(p.c_k) && !isNaNFloat(p.a_lin) && !isNaNFloat(p.b_lin);
}

double CTavendra::GetDitherParam(int32_t ch) const
{
    CheckChannelRange(ch);
    return m_ditherParams[static_cast<size_t>(ch)];
}

void CTavendra::SetDitherParam(int32_t ch, double v)
{
    CheckChannelRange(ch);
    m_ditherParams[static_cast<size_t>(ch)] = v;
}

// ------------------------------------------------------------ sizing

namespace {

// No store holds more values than its 4 MiB have words: a table beyond that
// is refused before anything grows (the set stays as it was), as memory
// running out would refuse it, only at once.
void requireStorable(std::initializer_list<int64_t> counts)
{
    // With 4 MiB the limit is 1,048,576 cells. A table of 1000 frequencies, 200 levels and 3
    // channels has 600,000 and passes; with 400 levels it has 1,200,000 and is refused with 101.
    const int64_t limit = CTavendraUtil::maxTVDFileSizeV4 / 4;
    int64_t cells = 1;
    for (int64_t n : counts) {
        // A count of 0 is taken as 1, so an axis that is still empty can't hide the size of the
        // others: {0, 2000000} is refused just like {2000000}.
        cells *= std::max<int64_t>(n, 1);
        // Testing after each factor also prevents overflow: the product so far is at most about
        // 2^20, and multiplied by an int32_t count it stays far below the int64_t limit.
        if (cells > limit)
            fail(101);
    }
}

} // namespace

void CTavendra::SetChannelNumber(int32_t n)
{
    if (n < 0)
        fail(105);
    requireStorable({n});
    // Each table with a channel dimension is checked separately, because the new count multiplies
    // all of them. Reflection coefficients don't depend on the channel and therefore do not appear
    // here.
    requireStorable({n, static_cast<int64_t>(m_absoFreqs.size()), static_cast<int64_t>(m_absoLevels.size())});
    requireStorable({n, static_cast<int64_t>(m_tempFreqs.size()), static_cast<int64_t>(m_tempTemps.size()),
                     static_cast<int64_t>(m_tempLevels.size())});
    requireStorable({n, static_cast<int64_t>(m_zeroDefaults.size())});
    // The degree is widened before 1 is added, so the sum is computed in 64 bits. Four channels
    // with 100 points of degree 3 need 4 * 100 * 4 = 1600 coefficients.
    requireStorable({n, m_linCalPointNumber, int64_t(m_intPolyDegree) + 1});
    m_channelNumber = n;
    const size_t channels = static_cast<size_t>(n);
    withMemoryGuard([&] {
        // Existing channels keep their values, new ones are filled with defaults, and when the
        // count shrinks the channels at the end are dropped.
        for (auto& cfg : m_zeroDefaults)
            cfg.resize(channels, ValuePair(0.0, 0.0));
        m_diodeParams.resize(channels, DiodeParam{});
        m_perChannelModelParams.resize(channels, PerChannelModelParam{});
        m_ditherParams.resize(channels, 0.0);
        for (auto& f : m_absoCF)
            for (auto& slot : f)
                slot.resize(channels, ValuePair(0.0, 0.0));
        // In m_tempCF the channel comes before the level, so each new channel needs its own row of
        // level entries, whereas in m_absoCF a new channel adds just one pair to each slot.
        const size_t levels = m_tempLevels.size();
        for (auto& f : m_tempCF)
            for (auto& t : f)
                t.resize(channels, std::vector<ValuePair>(levels, ValuePair(0.0, 0.0)));
        LinPoint point;
        // Without points nothing is copied from this template, so its coefficient vector can stay
        // empty.
        if (m_linCalPointNumber > 0)
            point.coefficients.assign(static_cast<size_t>(m_intPolyDegree) + 1, 0.0);
        LinChannel fresh;
        fresh.levels.assign(static_cast<size_t>(m_linCalPointNumber), 0.0);
        fresh.points.assign(static_cast<size_t>(m_linCalPointNumber), point);
        // Only channels beyond the old count are copied from fresh; the loop below brings the kept
        // channels to the recorded point count without losing their values.
        m_lin.resize(channels, fresh);
        for (auto& ch : m_lin) {
            ch.levels.resize(static_cast<size_t>(m_linCalPointNumber), 0.0);
            ch.points.resize(static_cast<size_t>(m_linCalPointNumber), point);
        }
    });
}

void CTavendra::SetAbsoCalPointNumber(int32_t nFreq, int32_t nLevel)
{
    // A negative count is ignored without an error, unlike in SetChannelNumber and
    // SetZeroDefaultConfigNumber, which fail with 105.
    if (nFreq < 0 || nLevel < 0)
        return;
    requireStorable({nFreq, nLevel, m_channelNumber});
    withMemoryGuard([&] {
        // An empty level axis still gets one slot for a correction that doesn't depend on level.
        // With 5 frequencies, 0 levels and 3 channels the table holds 5 * 1 * 3 = 15 pairs,
        // reached with level index 0.
        const size_t slots = static_cast<size_t>(std::max(nLevel, 1));
        // Growing keeps the existing entries and appends zeros, so {1e9, 2e9} becomes {1e9, 2e9,
        // 0}. The axis is out of order until the new entries are set, and GetAbsoFreqIndex should
        // not be used before then.
        m_absoFreqs.resize(static_cast<size_t>(nFreq), 0.0);
        m_absoLevels.resize(static_cast<size_t>(nLevel), 0.0);
        const std::vector<ValuePair> slot(static_cast<size_t>(m_channelNumber), ValuePair(0.0, 0.0));
        m_absoCF.resize(static_cast<size_t>(nFreq));
        for (auto& f : m_absoCF)
            f.resize(slots, slot);
    });
}

void CTavendra::SetReflCalPointNumber(int32_t nFreq, int32_t nLevel)
{
    if (nFreq < 0 || nLevel < 0)
        return;
    // The factor 3 stands for the three numbers of each ValueTriple; there is no channel dimension
    // here.
    requireStorable({nFreq, nLevel, 3});
    withMemoryGuard([&] {
        const size_t slots = static_cast<size_t>(std::max(nLevel, 1));
        m_reflFreqs.resize(static_cast<size_t>(nFreq), 0.0);
        m_reflLevels.resize(static_cast<size_t>(nLevel), 0.0);
        m_reflCoeff.resize(static_cast<size_t>(nFreq));
        for (auto& f : m_reflCoeff)
            f.resize(slots, ValueTriple(0.0, 0.0, 0.0));
    });
}

void CTavendra::SetTempCalPointNumber(int32_t nFreq, int32_t nTemp, int32_t nLevel)
{
    if (nFreq < 0 || nTemp < 0 || nLevel < 0)
        return;
    requireStorable({nFreq, nTemp, nLevel, m_channelNumber});
    withMemoryGuard([&] {
        const size_t slots = static_cast<size_t>(std::max(nLevel, 1));
        m_tempFreqs.resize(static_cast<size_t>(nFreq), 0.0);
        m_tempTemps.resize(static_cast<size_t>(nTemp), 0.0);
        m_tempLevels.resize(static_cast<size_t>(nLevel), 0.0);
        m_tempCF.resize(static_cast<size_t>(nFreq));
        // All nested levels are resized, not just the new frequencies, because the temperature,
        // channel and level counts may have changed for the existing ones too.
        for (auto& f : m_tempCF) {
            f.resize(static_cast<size_t>(nTemp));
            for (auto& t : f) {
                t.resize(static_cast<size_t>(m_channelNumber));
                for (auto& c : t)
                    c.resize(slots, ValuePair(0.0, 0.0));
            }
        }
    });
}

void CTavendra::SetZeroDefaultConfigNumber(int32_t n)
{
    if (n < 0)
        fail(105);
    requireStorable({n, m_channelNumber});
    withMemoryGuard([&] {
        // New configurations get one zero pair per current channel; SetChannelNumber widens them
        // later if the channel count grows.
        m_zeroDefaults.resize(static_cast<size_t>(n),
                              std::vector<ValuePair>(static_cast<size_t>(m_channelNumber), ValuePair(0.0, 0.0)));
    });
}

void CTavendra::SetLinCalPointNumber(int32_t n)
{
    if (n < 0)
        return;
    requireStorable({n, static_cast<int64_t>(m_lin.size()), int64_t(m_intPolyDegree) + 1});
    withMemoryGuard([&] {
        LinPoint point;
        // With no channels there is nothing to fill, and only the count is recorded below.
        // SetChannelNumber then builds the points from it, so the two calls work in either order.
        if (n > 0 && !m_lin.empty())
            point.coefficients.assign(static_cast<size_t>(m_intPolyDegree) + 1, 0.0);
        for (auto& ch : m_lin) {
            ch.levels.resize(static_cast<size_t>(n), 0.0);
            ch.points.resize(static_cast<size_t>(n), point);
        }
    });
    // Recorded after the resize, so if memory runs out while growing, CheckLinIndexRange still
    // applies the old, smaller limit.
    m_linCalPointNumber = n;
}

void CTavendra::SetIntPolyDegree(int32_t d)
{
    // The largest int32_t is refused along with negative values, because the number of
    // coefficients, degree + 1, would not fit in an int32_t.
    if (d < 0 || d == std::numeric_limits<int32_t>::max())
        fail(105);
    requireStorable({int64_t(d) + 1, m_linCalPointNumber, static_cast<int64_t>(m_lin.size())});
    withMemoryGuard([&] {
        for (auto& ch : m_lin)
            for (auto& p : ch.points)
                p.coefficients.resize(static_cast<size_t>(d) + 1, 0.0);
    });
    m_intPolyDegree = d;
}

int32_t CTavendra::GetAbsoFreqNumber() const { return static_cast<int32_t>(m_absoFreqs.size()); }
// Can return 0 although level index 0 is valid, so a loop over the table has to run over at least
// one level.
int32_t CTavendra::GetAbsoLevelNumber() const { return static_cast<int32_t>(m_absoLevels.size()); }
int32_t CTavendra::GetReflFreqNumber() const { return static_cast<int32_t>(m_reflFreqs.size()); }
int32_t CTavendra::GetReflLevelNumber() const { return static_cast<int32_t>(m_reflLevels.size()); }
int32_t CTavendra::GetTempFreqNumber() const { return static_cast<int32_t>(m_tempFreqs.size()); }
int32_t CTavendra::GetTempTempNumber() const { return static_cast<int32_t>(m_tempTemps.size()); }
int32_t CTavendra::GetTempLevelNumber() const { return static_cast<int32_t>(m_tempLevels.size()); }
int32_t CTavendra::GetZeroDefaultConfigNumber() const { return static_cast<int32_t>(m_zeroDefaults.size()); }

// ------------------------------------------------------------ checks

void CTavendra::CheckChannelRange(int32_t ch) const { checkIndex(ch, m_channelNumber < 0 ? 0 : m_channelNumber); }
void CTavendra::CheckConfigRange(int32_t cfg) const { checkIndex(cfg, m_zeroDefaults.size()); }
void CTavendra::CheckAbsoFrequencyIndexRange(int32_t f) const { checkIndex(f, m_absoFreqs.size()); }
// The limit is at least 1, matching the single slot that SetAbsoCalPointNumber creates for an
// empty level axis.
void CTavendra::CheckAbsoLevelIndexRange(int32_t l) const { checkIndex(l, std::max<size_t>(m_absoLevels.size(), 1)); }
void CTavendra::CheckAbsoIndexRange(int32_t f, int32_t l) const
{
    CheckAbsoFrequencyIndexRange(f);
    CheckAbsoLevelIndexRange(l);
}
void CTavendra::CheckAbsoIndexRange(int32_t f, int32_t l, int32_t ch) const
{
    CheckAbsoIndexRange(f, l);
    CheckChannelRange(ch);
}
void CTavendra::CheckReflFrequencyIndexRange(int32_t f) const { checkIndex(f, m_reflFreqs.size()); }
void CTavendra::CheckReflLevelIndexRange(int32_t l) const { checkIndex(l, std::max<size_t>(m_reflLevels.size(), 1)); }
void CTavendra::CheckReflIndexRange(int32_t f, int32_t l) const
{
    CheckReflFrequencyIndexRange(f);
    CheckReflLevelIndexRange(l);
}
void CTavendra::CheckTempFreqIndexRange(int32_t f) const { checkIndex(f, m_tempFreqs.size()); }
void CTavendra::CheckTempTempIndexRange(int32_t t) const { checkIndex(t, m_tempTemps.size()); }
// No slot is granted for an empty axis here: without temperature levels every level index is
// refused, unlike in the absolute and reflection tables.
void CTavendra::CheckTempLevelIndexRange(int32_t l) const { checkIndex(l, m_tempLevels.size()); }
void CTavendra::CheckTempIndexRange(int32_t f, int32_t t, int32_t ch, int32_t l) const
{
    CheckTempFreqIndexRange(f);
    CheckTempTempIndexRange(t);
    CheckTempLevelIndexRange(l);
    CheckChannelRange(ch);
}
void CTavendra::CheckLinIndexRange(int32_t p) const { checkIndex(p, m_linCalPointNumber < 0 ? 0 : m_linCalPointNumber); }
void CTavendra::CheckLinIndexRange(int32_t p, int32_t c) const
{
    CheckLinIndexRange(p);
    // The upper bound is inclusive, since degree d has d + 1 coefficients: degree 2 allows indexes
    // 0, 1 and 2.
    if (c < 0 || c > m_intPolyDegree)
        fail(105);
}

// Stops at the first axis that is out of order. Frequencies of the three tables come first, then
// levels, then temperatures, then the linearity and S-parameter axes, so with several errors the
// code describes the earliest in that sequence.
void CTavendra::CheckMonotonicity() const
{
    checkSorted(m_absoFreqs, kErrFreqOrder);
    checkSorted(m_reflFreqs, kErrFreqOrder);
    checkSorted(m_tempFreqs, kErrFreqOrder);
    checkSorted(m_absoLevels, kErrLevelOrder);
    checkSorted(m_reflLevels, kErrLevelOrder);
    checkSorted(m_tempLevels, kErrLevelOrder);
    checkSorted(m_tempTemps, kErrTempOrder);
    // Each channel has a linearity level axis of its own, so a single unsorted channel is enough
    // to fail.
    for (const auto& ch : m_lin)
        checkSorted(ch.levels, kErrLevelOrder);
    for (const auto& d : m_sParaDevices)
        checkSorted(d.freqs, kErrFreqOrder);
}

// ------------------------------------------------------------ axis values

double CTavendra::GetAbsoFreq(int32_t i) const { CheckAbsoFrequencyIndexRange(i); return m_absoFreqs[static_cast<size_t>(i)]; }
void CTavendra::SetAbsoFreq(int32_t i, double v) { CheckAbsoFrequencyIndexRange(i); m_absoFreqs[static_cast<size_t>(i)] = v; }

// An empty level axis still has one slot; its level reads as 0 and is not stored.
double CTavendra::GetAbsoLevel(int32_t i) const
{
    CheckAbsoLevelIndexRange(i);
    return m_absoLevels.empty() ? 0.0 : m_absoLevels[static_cast<size_t>(i)];
}
void CTavendra::SetAbsoLevel(int32_t i, double v)
{
    CheckAbsoLevelIndexRange(i);
    // For an empty axis index 0 passes the check but there is no element to write, so the value is
    // dropped and the getter goes on returning 0.
    if (!m_absoLevels.empty())
        m_absoLevels[static_cast<size_t>(i)] = v;
}
double CTavendra::GetReflFreq(int32_t i) const { CheckReflFrequencyIndexRange(i); return m_reflFreqs[static_cast<size_t>(i)]; }
void CTavendra::SetReflFreq(int32_t i, double v) { CheckReflFrequencyIndexRange(i); m_reflFreqs[static_cast<size_t>(i)] = v; }
double CTavendra::GetReflLevel(int32_t i) const
{
    CheckReflLevelIndexRange(i);
    return m_reflLevels.empty() ? 0.0 : m_reflLevels[static_cast<size_t>(i)];
}
void CTavendra::SetReflLevel(int32_t i, double v)
{
    CheckReflLevelIndexRange(i);
    if (!m_reflLevels.empty())
        m_reflLevels[static_cast<size_t>(i)] = v;
}
double CTavendra::GetTempFreq(int32_t i) const { CheckTempFreqIndexRange(i); return m_tempFreqs[static_cast<size_t>(i)]; }
void CTavendra::SetTempFreq(int32_t i, double v) { CheckTempFreqIndexRange(i); m_tempFreqs[static_cast<size_t>(i)] = v; }
double CTavendra::GetTempTemp(int32_t i) const { CheckTempTempIndexRange(i); return m_tempTemps[static_cast<size_t>(i)]; }
void CTavendra::SetTempTemp(int32_t i, double v) { CheckTempTempIndexRange(i); m_tempTemps[static_cast<size_t>(i)] = v; }
double CTavendra::GetTempLevel(int32_t i) const { CheckTempLevelIndexRange(i); return m_tempLevels[static_cast<size_t>(i)]; }
void CTavendra::SetTempLevel(int32_t i, double v) { CheckTempLevelIndexRange(i); m_tempLevels[static_cast<size_t>(i)] = v; }

double CTavendra::GetLinLevel(int32_t ch, int32_t p) const
{
    CheckChannelRange(ch);
    CheckLinIndexRange(p);
    // Indexing levels by p relies on the sizing calls keeping levels and points of every channel
    // at m_linCalPointNumber entries.
    return m_lin[static_cast<size_t>(ch)].levels[static_cast<size_t>(p)];
}
void CTavendra::SetLinLevel(int32_t ch, int32_t p, double v)
{
    CheckChannelRange(ch);
    CheckLinIndexRange(p);
    m_lin[static_cast<size_t>(ch)].levels[static_cast<size_t>(p)] = v;
}
double CTavendra::GetLinSigma(int32_t ch, int32_t p) const
{
    CheckChannelRange(ch);
    CheckLinIndexRange(p);
    return m_lin[static_cast<size_t>(ch)].points[static_cast<size_t>(p)].sigma;
}
void CTavendra::SetLinSigma(int32_t ch, int32_t p, double v)
{
    CheckChannelRange(ch);
    CheckLinIndexRange(p);
    m_lin[static_cast<size_t>(ch)].points[static_cast<size_t>(p)].sigma = v;
}
double CTavendra::GetLinCoeff(int32_t ch, int32_t p, int32_t c) const
{
    CheckChannelRange(ch);
    CheckLinIndexRange(p, c);
    return m_lin[static_cast<size_t>(ch)].points[static_cast<size_t>(p)].coefficients[static_cast<size_t>(c)];
}
void CTavendra::SetLinCoeff(int32_t ch, int32_t p, int32_t c, double v)
{
    CheckChannelRange(ch);
    CheckLinIndexRange(p, c);
    m_lin[static_cast<size_t>(ch)].points[static_cast<size_t>(p)].coefficients[static_cast<size_t>(c)] = v;
}

// ------------------------------------------------------------ table values

const CTavendra::ValuePair& CTavendra::GetAbsoCF(int32_t f, int32_t l, int32_t ch) const
{
    CheckAbsoIndexRange(f, l, ch);
    return m_absoCF[static_cast<size_t>(f)][static_cast<size_t>(l)][static_cast<size_t>(ch)];
}
void CTavendra::SetAbsoCF(int32_t f, int32_t l, int32_t ch, const ValuePair& v)
{
    CheckAbsoIndexRange(f, l, ch);
    m_absoCF[static_cast<size_t>(f)][static_cast<size_t>(l)][static_cast<size_t>(ch)] = v;
}
const CTavendra::ValueTriple& CTavendra::GetReflCoeff(int32_t f, int32_t l) const
{
    CheckReflIndexRange(f, l);
    return m_reflCoeff[static_cast<size_t>(f)][static_cast<size_t>(l)];
}
void CTavendra::SetReflCoeff(int32_t f, int32_t l, const ValueTriple& v)
{
    CheckReflIndexRange(f, l);
    m_reflCoeff[static_cast<size_t>(f)][static_cast<size_t>(l)] = v;
}
const CTavendra::ValuePair& CTavendra::GetTempCF(int32_t f, int32_t t, int32_t ch, int32_t l) const
{
    CheckTempIndexRange(f, t, ch, l);
    // The storage order is frequency, temperature, channel, level, the same as the arguments; in
    // the absolute table the channel comes last.
    return m_tempCF[static_cast<size_t>(f)][static_cast<size_t>(t)][static_cast<size_t>(ch)][static_cast<size_t>(l)];
}
void CTavendra::SetTempCF(int32_t f, int32_t t, int32_t ch, int32_t l, const ValuePair& v)
{
    CheckTempIndexRange(f, t, ch, l);
    m_tempCF[static_cast<size_t>(f)][static_cast<size_t>(t)][static_cast<size_t>(ch)][static_cast<size_t>(l)] = v;
}
const CTavendra::ValuePair& CTavendra::GetZeroDefault(int32_t cfg, int32_t ch) const
{
    CheckConfigRange(cfg);
    CheckChannelRange(ch);
    return m_zeroDefaults[static_cast<size_t>(cfg)][static_cast<size_t>(ch)];
}
void CTavendra::SetZeroDefault(int32_t cfg, int32_t ch, const ValuePair& v)
{
    CheckConfigRange(cfg);
    CheckChannelRange(ch);
    m_zeroDefaults[static_cast<size_t>(cfg)][static_cast<size_t>(ch)] = v;
}

// Returns -1 below the first frequency and the last index above the range; it does not interpolate
// or pick the nearest entry. See lastNotAbove for duplicates and NaN.
int32_t CTavendra::GetAbsoFreqIndex(double f) const { return lastNotAbove(m_absoFreqs, f); }
int32_t CTavendra::GetAbsoLevelIndex(double level) const { return lastNotAbove(m_absoLevels, level); }
int32_t CTavendra::GetReflFreqIndex(double f) const { return lastNotAbove(m_reflFreqs, f); }
int32_t CTavendra::GetReflLevelIndex(double level) const { return lastNotAbove(m_reflLevels, level); }
int32_t CTavendra::GetLinLevelIndex(int32_t ch, double level) const
{
    CheckChannelRange(ch);
    // Searches the axis of this channel only, so the same level can give different indexes for
    // different channels.
    return lastNotAbove(m_lin[static_cast<size_t>(ch)].levels, level);
}

// ------------------------------------------------------------ S-parameters

int32_t CTavendra::GetSParaDeviceNumber() const { return static_cast<int32_t>(m_sParaDevices.size()); }

void CTavendra::SetSParaDeviceNumber(int32_t n)
{
    if (n < 0)
        return;
    // Devices that remain keep their data, and added ones start as the ideal through from
    // newDevice. A count of 0 removes all devices.
    withMemoryGuard([&] { m_sParaDevices.resize(static_cast<size_t>(n), newDevice()); });
}

void CTavendra::CheckSParaIndexRange(int32_t dev) const { checkIndex(dev, m_sParaDevices.size()); }
void CTavendra::CheckSParaIndexRange(int32_t dev, int32_t i) const
{
    CheckSParaIndexRange(dev);
    // Checks against points.size() but also guards access to freqs, which is why every change of
    // the frequency count has to resize both vectors together.
    checkIndex(i, m_sParaDevices[static_cast<size_t>(dev)].points.size());
}
void CTavendra::CheckSParaIndexRange(int32_t dev, int32_t i, const SParaType<1>* kind) const
{
    CheckSParaIndexRange(dev, i);
    // Refuses kSParaUnknown through its index of -1, so s[kind->index] is reached only with 0 to
    // 3.
    if (!kind || kind->index < 0 || kind->index > 3)
        fail(105);
}

int32_t CTavendra::GetSParaDeviceFlags(int32_t dev) const { CheckSParaIndexRange(dev); return m_sParaDevices[static_cast<size_t>(dev)].flags; }
void CTavendra::SetSParaDeviceFlags(int32_t dev, int32_t flags) { CheckSParaIndexRange(dev); m_sParaDevices[static_cast<size_t>(dev)].flags = flags; }
double CTavendra::GetSParaMinPower(int32_t dev) const { CheckSParaIndexRange(dev); return m_sParaDevices[static_cast<size_t>(dev)].pMin; }
void CTavendra::SetSParaMinPower(int32_t dev, double w) { CheckSParaIndexRange(dev); m_sParaDevices[static_cast<size_t>(dev)].pMin = w; }
double CTavendra::GetSParaMaxPower(int32_t dev) const { CheckSParaIndexRange(dev); return m_sParaDevices[static_cast<size_t>(dev)].pMax; }
void CTavendra::SetSParaMaxPower(int32_t dev, double w) { CheckSParaIndexRange(dev); m_sParaDevices[static_cast<size_t>(dev)].pMax = w; }
const std::string& CTavendra::GetSPDMnemonic(int32_t dev) const { CheckSParaIndexRange(dev); return m_sParaDevices[static_cast<size_t>(dev)].mnemonic; }

void CTavendra::SetSPDMnemonic(int32_t dev, const std::string& s)
{
    CheckSParaIndexRange(dev);
    // The limit is 127 chars here rather than the 63 of the other texts, and the device index goes
    // into the field name so that an error tells which device is meant.
    std::string mnemonic = storableText(s, maxMnemonicLength, "Mnemonic of S-parameter device " + std::to_string(dev));
    // The text has already been checked and allocated, so the swap only exchanges buffers and the
    // old mnemonic is released with the local string.
    m_sParaDevices[static_cast<size_t>(dev)].mnemonic.swap(mnemonic);
}

int32_t CTavendra::GetSParaFreqNumber(int32_t dev) const
{
    CheckSParaIndexRange(dev);
    return static_cast<int32_t>(m_sParaDevices[static_cast<size_t>(dev)].freqs.size());
}

void CTavendra::SetSParaFreqNumber(int32_t dev, int32_t n)
{
    CheckSParaIndexRange(dev);
    if (n < 0)
        return;
    SParaDevice& d = m_sParaDevices[static_cast<size_t>(dev)];
    withMemoryGuard([&] {
        d.freqs.resize(static_cast<size_t>(n), 0.0);
        // Added points are all zero, including transmission, and sit at frequency 0 until
        // SetSParaFreq and SetSParaValue fill them in.
        d.points.resize(static_cast<size_t>(n), zeroPoint());
    });
}

double CTavendra::GetSParaFreq(int32_t dev, int32_t i) const
{
    CheckSParaIndexRange(dev, i);
    return m_sParaDevices[static_cast<size_t>(dev)].freqs[static_cast<size_t>(i)];
}

void CTavendra::SetSParaFreq(int32_t dev, int32_t i, double f)
{
    CheckSParaIndexRange(dev, i);
    m_sParaDevices[static_cast<size_t>(dev)].freqs[static_cast<size_t>(i)] = f;
}

const CTavendra::ValueTriple& CTavendra::GetSParaValue(int32_t dev, int32_t i, const SParaType<1>* kind) const
{
    CheckSParaIndexRange(dev, i, kind);
    return m_sParaDevices[static_cast<size_t>(dev)].points[static_cast<size_t>(i)].s[kind->index];
}

void CTavendra::SetSParaValue(int32_t dev, int32_t i, const SParaType<1>* kind, const ValueTriple& v)
{
    CheckSParaIndexRange(dev, i, kind);
    m_sParaDevices[static_cast<size_t>(dev)].points[static_cast<size_t>(i)].s[kind->index] = v;
}

int32_t CTavendra::GetSParaFreqIndex(int32_t dev, double f) const
{
    CheckSParaIndexRange(dev);
    return lastNotAbove(m_sParaDevices[static_cast<size_t>(dev)].freqs, f);
}

void CTavendra::InsertSParaDeviceBefore(int32_t dev)
{
    // dev has to name an existing device, so this method can't append; SetSParaDeviceNumber does
    // that.
    CheckSParaIndexRange(dev);
    withMemoryGuard([&] {
        m_sParaDevices.insert(m_sParaDevices.begin() + dev, newDevice());
    });
    // Keeps the default on the same device after the shift. With default 1, inserting before 0 or
    // 1 makes it 2, while inserting before 2 leaves it at 1.
    if (m_sParaDefaultDevice >= dev)
        ++m_sParaDefaultDevice;
}

void CTavendra::SwapSParaDevices(int32_t a, int32_t b)
{
    CheckSParaIndexRange(a);
    CheckSParaIndexRange(b);
    // Exchanges whole devices with their flags, limits and frequency tables. m_sParaDefaultDevice
    // is an index and stays unchanged, so it goes on naming the same position.
    std::swap(m_sParaDevices[static_cast<size_t>(a)], m_sParaDevices[static_cast<size_t>(b)]);
}

void CTavendra::DeleteSParaDevice(int32_t dev)
{
    CheckSParaIndexRange(dev);
    m_sParaDevices.erase(m_sParaDevices.begin() + dev);
    // Devices behind dev move down by one, so a default behind it follows: default 2 becomes 1
    // when device 0 or 1 is deleted. Deleting the default itself selects the device before it, and
    // a default of 0 stays 0, even when the list becomes empty.
    if (m_sParaDefaultDevice > 0 && m_sParaDefaultDevice >= dev)
        --m_sParaDefaultDevice;
}

void CTavendra::InsertSParaFreqBefore(int32_t dev, int32_t i)
{
    // i has to name an existing point, so a device without points can't be extended here;
    // SetSParaFreqNumber does that.
    CheckSParaIndexRange(dev, i);
    SParaDevice& d = m_sParaDevices[static_cast<size_t>(dev)];
    withMemoryGuard([&] {
        // Room is reserved in both vectors before either is changed. The inserts then don't need
        // to reallocate, so a shortage of memory can't leave freqs one entry longer than points.
        d.freqs.reserve(d.freqs.size() + 1);
        d.points.reserve(d.points.size() + 1);
        d.freqs.insert(d.freqs.begin() + i, 0.0);
        d.points.insert(d.points.begin() + i, zeroPoint());
    });
}

void CTavendra::DeleteSParaFreq(int32_t dev, int32_t i)
{
    CheckSParaIndexRange(dev, i);
    SParaDevice& d = m_sParaDevices[static_cast<size_t>(dev)];
    // Both vectors lose the same index, which keeps each frequency paired with its S-parameters.
    // Deleting the last remaining point is allowed and leaves the device without any.
    d.freqs.erase(d.freqs.begin() + i);
    d.points.erase(d.points.begin() + i);
}
