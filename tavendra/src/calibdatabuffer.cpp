/*
 * Holds what the buffer formats share: the tests for which records a set has, the number
 * conversions, the property nodes, and the public entry points of CTavendra. To format, an entry
 * point checks the destination, builds a formatter on the set and returns the length written. To
 * parse, it lets a version's parser fill a separate staged set, and the contents move into the
 * caller's set only when the parser has returned without an exception. The string overloads only
 * adapt sizes and forward to the pointer versions.
 */
#include "calibdatabuffer.h"

#include "tavendra_internal.h"
#include "xmltext.h"

#include <cmath>
#include <memory>
#include <new>
#include <locale>

using namespace tavendra;

namespace tavendra {

const char kMagic[14] = {'V', '&', 'K', '_', 'C', 'A', 'L', 'I', 'B', '_', 'D', 'A', 'T', 'A'};

bool hasFuHeader(const char* buffer, uint64_t size)
{
    // The size is tested before the compare, so a buffer shorter than the whole prefix is never
    // read and counts as having none.
    return buffer && size >= kFuHeaderSize && std::memcmp(buffer, "fuhdr_01", 8) == 0;
}

} // namespace tavendra

CalibDataBufferCommon::~CalibDataBufferCommon() = default;

CalibDataBufferFormatter::CalibDataBufferFormatter(const CTavendra& set)
    : m_set(set), m_number("%g", std::locale::classic())
{
}

CalibDataBufferFormatter::~CalibDataBufferFormatter() = default;

void CalibDataBufferFormatter::CheckV3Restrictions() const
{
    // A set with a temperature offset or absolute levels is refused here rather than written
    // without them. NaN means that no offset is set.
    if (!isNaNFloat(m_set.m_tempOffset) || !m_set.m_absoLevels.empty())
        fail(kErrContent);
    m_set.CheckMonotonicity();
}

bool CalibDataBufferFormatter::HasZeroDefaults() const { return m_set.m_channelNumber > 0 && !m_set.m_zeroDefaults.empty(); }
bool CalibDataBufferFormatter::HasDiodeParams() const { return m_set.m_channelNumber > 0 && m_set.m_diodeParamsSet; }
bool CalibDataBufferFormatter::HasModelParams() const { return m_set.m_channelNumber > 0 && m_set.m_modelParamsSet; }
bool CalibDataBufferFormatter::HasMiscNum() const
{
    // NaN marks a number as unset, and one NaN among the four drops the whole record. a_dither is
    // not tested: if t_ref is NaN, a set a_dither is not written to the nodes either.
    const MiscNum& m = m_set.m_miscNum;
    return m_set.m_channelNumber > 0 && !isNaNFloat(m.t_ref) && !isNaNFloat(m.f_ref) && !isNaNFloat(m.p_min)
           && !isNaNFloat(m.p_max);
}
bool CalibDataBufferFormatter::HasNoise() const
{
    return m_set.m_channelNumber > 0 && !isNaNFloat(m_set.m_noise.voltage) && !isNaNFloat(m_set.m_noise.f_c);
}
bool CalibDataBufferFormatter::HasDither() const { return m_set.m_channelNumber > 0 && m_set.m_channelDependentDither; }
bool CalibDataBufferFormatter::HasAbsoData() const { return m_set.m_channelNumber > 0; }
bool CalibDataBufferFormatter::HasReflData() const { return m_set.m_channelNumber > 0; }
bool CalibDataBufferFormatter::HasTempData() const
{
    // All three axes must be present. With frequencies and temperatures but no levels the set
    // counts as having no temperature data here.
    return m_set.m_channelNumber > 0 && !m_set.m_tempFreqs.empty() && !m_set.m_tempTemps.empty()
           && !m_set.m_tempLevels.empty();
}
bool CalibDataBufferFormatter::HasLinData() const { return m_set.m_channelNumber > 0 && m_set.m_linCalPointNumber > 0; }

void CalibDataBufferFormatter::requireFixedPointNumber(double x)
{
    if (std::isnan(x))
        fail(kErrFixedRange);
}

int32_t CalibDataBufferFormatter::fixedOf(double x) const
{
    requireFixedPointNumber(x);
    return CTavendra::ConvertToFixedPoint(x, m_set.m_clipInsteadOfFailForFixedPointConversions);
}
uint32_t CalibDataBufferFormatter::ufixedOf(double x) const
{
    requireFixedPointNumber(x);
    return CTavendra::ConvertToFixedPointU(x, m_set.m_clipInsteadOfFailForFixedPointConversions);
}
float CalibDataBufferFormatter::floatOf(double x) const
{
    // A float can hold a NaN, so this makes no test of its own, unlike the two fixed-point
    // conversions.
    return CTavendra::ConvertToFloat(x, m_set.m_clipInsteadOfFailForFloatingPointConversions);
}

void CalibDataBufferFormatter::putCalInfo(kvn::PropertyTree& node, int kind) const
{
    putCalInfoTexts(node.put_child("cal_info", kvn::PropertyTree()), kind);
}

void CalibDataBufferFormatter::putCalInfoTexts(kvn::PropertyTree& node, int kind) const
{
    // kind is used as an index without a check, so the caller must keep it within the list of
    // calibration kinds.
    const CalInfo& ci = m_set.m_calInfo[static_cast<size_t>(kind)];
    if (!ci.date.empty())
        node.put("date", ci.date);
    if (!ci.lab.empty())
        node.put("lab", ci.lab);
    if (!ci.eng.empty())
        node.put("eng", ci.eng);
}

void CalibDataBufferFormatter::putSensorId(kvn::PropertyTree& node) const
{
    const CTavendra& s = m_set;
    kvn::PropertyTree& id = tavendra::childMade(node, "sensor_id");
    // The table keeps pointers to the set's strings, so nothing is copied before the test for
    // empty ones. The sensor_id node is fetched before the loop and does not depend on a field
    // being set.
    const std::pair<const char*, const std::string*> fields[] = {
        {"name", &s.m_sensorName}, {"stock_num", &s.m_stockNumber}, {"stock_num_int", &s.m_attribute},
        {"serial_num", &s.m_serialNumber}, {"serial_num_int", &s.m_serialNumberInternal}};
    for (const auto& f : fields)
        if (!f.second->empty())
            id.put(f.first, *f.second);
}

void CalibDataBufferFormatter::putParameterNodes(kvn::PropertyTree& target, bool finiteOnly) const
{
    using kvn::PropertyTree;
    const CTavendra& s = m_set;
    // The real numbers below become text through this lambda or the float one after it, so
    // finiteOnly is applied in these two places. A new number written past them would also escape
    // the test.
    auto realText = [finiteOnly](double v) {
        if (finiteOnly && !std::isfinite(v))
            fail(kErrFixedRange);
        return tavendra::formatReal(v);
    };
    auto floatText = [finiteOnly](float v) {
        if (finiteOnly && !std::isfinite(v))
            fail(kErrFixedRange);
        return tavendra::formatFloat(v);
    };
    // Group nodes are reused when present, channel nodes added.
    auto group = [&target](const char* key) -> PropertyTree& { return tavendra::childMade(target, key); };
    auto putFloat = [&floatText](PropertyTree& n, const char* key, float v) { n.put(key, floatText(v)); };
    if (HasZeroDefaults()) {
        PropertyTree& zero = group("zero_offset");
        for (size_t c = 0; c < s.m_zeroDefaults.size(); ++c) {
            PropertyTree& cfg = zero.add_child("cfg" + std::to_string(c), PropertyTree());
            for (size_t i = 0; i < s.m_zeroDefaults[c].size(); ++i) {
                const CTavendra::ValuePair& p = s.m_zeroDefaults[c][i];
                // Beyond the fixed-point range the mean and half difference
                // lose the smaller value: refused as the binary formats do.
                if (finiteOnly)
                    (void)CTavendra::ConvertToZeroOffset(p, s.m_clipInsteadOfFailForFixedPointConversions);
                PropertyTree& ch = cfg.add_child("ch" + std::to_string(i), PropertyTree());
                // The pair is kept as mean and half difference: (1, 3) gives cm 2 and dm 1, and cm
                // - dm and cm + dm give 1 and 3 back.
                ch.put("cm", realText((p.first + p.second) / 2));
                ch.put("dm", realText((p.second - p.first) / 2));
            }
        }
    }
    if (HasDiodeParams()) {
        PropertyTree& diode = group("diode_par");
        for (size_t i = 0; i < s.m_diodeParams.size(); ++i) {
            const DiodeParam& d = s.m_diodeParams[i];
            PropertyTree& ch = diode.add_child("ch" + std::to_string(i), PropertyTree());
            const std::pair<const char*, float> fields[] = {
                {"r_null_ref", d.r_null}, {"r_ser_ref", d.r_ser}, {"n_ref", d.n_ref}, {"a_therm", d.a_therm},
                {"tc_r_null", d.b_therm}, {"c_therm", d.c_therm}, {"d_therm", d.d_therm}, {"c_j", d.c_j}};
            // Zero parameters are left out, so a missing key stands for 0. A NaN is not equal to 0
            // and reaches floatText, which refuses it under finiteOnly.
            for (const auto& f : fields)
                if (!(f.second == 0.0f))
                    putFloat(ch, f.first, f.second);
        }
    }
    if (HasModelParams()) {
        PropertyTree& model = group("model_par");
        for (size_t i = 0; i < s.m_perChannelModelParams.size(); ++i) {
            const PerChannelModelParam& m = s.m_perChannelModelParams[i];
            PropertyTree& ch = model.add_child("ch" + std::to_string(i), PropertyTree());
            putFloat(ch, "c_a", m.c_a);
            putFloat(ch, "c_b", m.c_b);
            putFloat(ch, "c_c", m.c_c);
            putFloat(ch, "r_a", m.r_a);
            putFloat(ch, "r_b", m.r_b);
        }
        putFloat(model, "a_lin", s.m_globalModelParam.a_lin);
        putFloat(model, "b_lin", s.m_globalModelParam.b_lin);
        putFloat(model, "c_k", s.m_globalModelParam.c_k);
    }
    if (HasMiscNum()) {
        const MiscNum& m = s.m_miscNum;
        // Left out when 0, like the zero diode parameters, while the four reference numbers are
        // written even if they are 0.
        if (m.a_dither != 0)
            target.put("a_dither", formatInteger(m.a_dither));
        putFloat(target, "f_ref", m.f_ref);
        putFloat(target, "t_ref", m.t_ref);
        putFloat(target, "p_min", m.p_min);
        putFloat(target, "p_max", m.p_max);
    }
    if (HasNoise()) {
        PropertyTree& noise = group("noise");
        putFloat(noise, "voltage", s.m_noise.voltage);
        putFloat(noise, "f_c", s.m_noise.f_c);
    }
    if (HasDither()) {
        PropertyTree& dgain = group("dgain");
        for (size_t i = 0; i < s.m_ditherParams.size(); ++i)
            dgain.add("ch" + std::to_string(i), realText(s.m_ditherParams[i]));
    }
}

CalibDataBufferParser::CalibDataBufferParser(CTavendra& set) : m_set(set) {}
CalibDataBufferParser::~CalibDataBufferParser() = default;

// ------------------------------------------------------------ entry points

namespace {

unsigned int checkedSize(size_t n)
{
    // The buffer formats count in 32 bits.
    if (n > 0xFFFFFFFFu)
        fail(kErrTooShort);
    return static_cast<unsigned int>(n);
}

// The string's present size is the capacity, so the caller must size it before the call. A string
// of 4096 bytes that receives 1000 ends up 1000 long; an empty one is passed as a null pointer
// with capacity 0.
template <typename Formatter, typename Run>
void formatIntoString(std::string& buffer, Run run)
{
    // A capacity may be cut down to 32 bits without harm, since the tail just stays unused. An
    // input size may not, which is why checkedSize fails instead.
    const unsigned int capacity = buffer.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(buffer.size());
    const unsigned int n = run(buffer.empty() ? nullptr : &buffer[0], capacity);
    buffer.resize(n);
}

} // namespace

unsigned int CTavendra::FormatBuffer_2_x(char* buffer, unsigned int capacity) const
{
    requireDestination(buffer, capacity);
    // Each call builds its own formatter, so the cursor and the count words start fresh and
    // nothing carries over from an earlier call.
    return CalibDataBufferFormatterV2(*this).formatV2Buffer(buffer, capacity);
}

void CTavendra::FormatBuffer_2_x(std::string& buffer) const
{
    formatIntoString<CalibDataBufferFormatterV2>(buffer, [this](char* b, unsigned int c) { return FormatBuffer_2_x(b, c); });
}

unsigned int CTavendra::FormatBuffer_3_0(char* buffer, unsigned int capacity) const
{
    requireDestination(buffer, capacity);
    return CalibDataBufferFormatterV30(*this).formatV30Buffer(buffer, capacity);
}

void CTavendra::FormatBuffer_3_0(std::string& buffer) const
{
    formatIntoString<CalibDataBufferFormatterV30>(buffer, [this](char* b, unsigned int c) { return FormatBuffer_3_0(b, c); });
}

unsigned int CTavendra::FormatBuffer_3_1(char* buffer, unsigned int capacity) const
{
    requireDestination(buffer, capacity);
    return CalibDataBufferFormatterV31(*this).formatV31Buffer(buffer, capacity);
}

void CTavendra::FormatBuffer_3_1(std::string& buffer) const
{
    formatIntoString<CalibDataBufferFormatterV31>(buffer, [this](char* b, unsigned int c) { return FormatBuffer_3_1(b, c); });
}

// Gives the Parse functions all-or-nothing behaviour: parse works on a new set, and an exception
// leaves this function before takeContentsOf. The load warning is cleared first, so that one found
// afterwards comes from this parse.
template <typename Parse>
void CTavendra::parseStaged(Parse&& parse)
{
    clearLoadWarning();
    std::unique_ptr<CTavendra> staged;
    try {
        // Only running out of memory while creating the staged set becomes 101. The same exception
        // thrown during the parse is passed on unchanged by the second handler.
        staged.reset(new CTavendra);
    } catch (const std::bad_alloc&) {
        fail(101);
    }
    // The switches are the caller's choice and not part of a buffer. Without these two lines,
    // conversions during the parse would follow the new set's own defaults.
    staged->m_clipInsteadOfFailForFixedPointConversions = m_clipInsteadOfFailForFixedPointConversions;
    staged->m_clipInsteadOfFailForFloatingPointConversions = m_clipInsteadOfFailForFloatingPointConversions;
    try {
        parse(*staged);
    } catch (...) {
        // A warning raised before the failure describes contents that are being thrown away, so it
        // must not remain.
        clearLoadWarning();
        throw;
    }
    // Must stay the last step: nothing after it can fail and leave the caller with a half-finished
    // load.
    takeContentsOf(*staged);
}

void CTavendra::ParseBuffer_3_1(const char* buffer, unsigned int size)
{
    parseStaged([&](CTavendra& set) { CalibDataBufferParserV31(set).parseV31Buffer(buffer, size); });
}

void CTavendra::ParseBuffer_3_1(const std::string& buffer)
{
    ParseBuffer_3_1(buffer.data(), checkedSize(buffer.size()));
}

void CTavendra::ParseBuffer_2_x(const char* buffer, unsigned int size)
{
    parseStaged([&](CTavendra& set) { CalibDataBufferParserV2(set).parseV2Buffer(buffer, size); });
}

void CTavendra::ParseBuffer_2_x(const std::string& buffer)
{
    ParseBuffer_2_x(buffer.data(), checkedSize(buffer.size()));
}

void CTavendra::ParseBuffer_3_0(const char* buffer, unsigned int size)
{
    parseStaged([&](CTavendra& set) { CalibDataBufferParserV30(set).parseV30Buffer(buffer, size); });
}

void CTavendra::ParseBuffer_3_0(const std::string& buffer)
{
    ParseBuffer_3_0(buffer.data(), checkedSize(buffer.size()));
}

bool CTavendra::HasFuHeader(const char* buffer, unsigned int size)
{
    return hasFuHeader(buffer, size);
}

bool CTavendra::HasFuHeader(const std::string& buffer)
{
    // No checkedSize is needed, because the helper takes a 64-bit size.
    return hasFuHeader(buffer.data(), buffer.size());
}

void CTavendra::ValidateBuffer(const char* buffer, unsigned int size)
{
    // This is the check of the 2.x format, including its checksum: a buffer whose version
    // character is not '2' fails with the version error.
    CalibDataBufferParserV2::validateBufferHeader(buffer, size);
}

void CTavendra::ValidateBuffer(const std::string& buffer)
{
    ValidateBuffer(buffer.data(), checkedSize(buffer.size()));
}
