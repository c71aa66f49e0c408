#include "calibdatabuffer.h"

#include "tavendra_internal.h"

#include <locale>

using namespace tavendra;

namespace tavendra {

const char kMagic[14] = {'V', '&', 'K', '_', 'C', 'A', 'L', 'I', 'B', '_', 'D', 'A', 'T', 'A'};

bool hasFuHeader(const char* buffer, uint64_t size)
{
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
    if (!isNaNFloat(m_set.m_tempOffset) || !m_set.m_absoLevels.empty())
        fail(kErrContent);
    m_set.CheckMonotonicity();
}

bool CalibDataBufferFormatter::HasZeroDefaults() const { return m_set.m_channelNumber > 0 && !m_set.m_zeroDefaults.empty(); }
bool CalibDataBufferFormatter::HasDiodeParams() const { return m_set.m_channelNumber > 0 && m_set.m_diodeParamsSet; }
bool CalibDataBufferFormatter::HasModelParams() const { return m_set.m_channelNumber > 0 && m_set.m_modelParamsSet; }
bool CalibDataBufferFormatter::HasMiscNum() const
{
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
    return m_set.m_channelNumber > 0 && !m_set.m_tempFreqs.empty() && !m_set.m_tempTemps.empty()
           && !m_set.m_tempLevels.empty();
}
bool CalibDataBufferFormatter::HasLinData() const { return m_set.m_channelNumber > 0 && m_set.m_linCalPointNumber > 0; }

int32_t CalibDataBufferFormatter::fixedOf(double x) const
{
    return CTavendra::ConvertToFixedPoint(x, m_set.m_clipInsteadOfFailForFixedPointConversions);
}
uint32_t CalibDataBufferFormatter::ufixedOf(double x) const
{
    return CTavendra::ConvertToFixedPointU(x, m_set.m_clipInsteadOfFailForFixedPointConversions);
}
float CalibDataBufferFormatter::floatOf(double x) const
{
    return CTavendra::ConvertToFloat(x, m_set.m_clipInsteadOfFailForFloatingPointConversions);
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

template <typename Formatter, typename Run>
void formatIntoString(std::string& buffer, Run run)
{
    const unsigned int capacity = buffer.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(buffer.size());
    const unsigned int n = run(buffer.empty() ? nullptr : &buffer[0], capacity);
    buffer.resize(n);
}

} // namespace

unsigned int CTavendra::FormatBuffer_2_x(char* buffer, unsigned int capacity) const
{
    return CalibDataBufferFormatterV2(*this).formatV2Buffer(buffer, capacity);
}

void CTavendra::FormatBuffer_2_x(std::string& buffer) const
{
    formatIntoString<CalibDataBufferFormatterV2>(buffer, [this](char* b, unsigned int c) { return FormatBuffer_2_x(b, c); });
}

unsigned int CTavendra::FormatBuffer_3_0(char* buffer, unsigned int capacity) const
{
    return CalibDataBufferFormatterV30(*this).formatV30Buffer(buffer, capacity);
}

void CTavendra::FormatBuffer_3_0(std::string& buffer) const
{
    formatIntoString<CalibDataBufferFormatterV30>(buffer, [this](char* b, unsigned int c) { return FormatBuffer_3_0(b, c); });
}

void CTavendra::ParseBuffer_2_x(const char* buffer, unsigned int size)
{
    CalibDataBufferParserV2(*this).parseV2Buffer(buffer, size);
}

void CTavendra::ParseBuffer_2_x(const std::string& buffer)
{
    ParseBuffer_2_x(buffer.data(), checkedSize(buffer.size()));
}

void CTavendra::ParseBuffer_3_0(const char* buffer, unsigned int size)
{
    CalibDataBufferParserV30(*this).parseV30Buffer(buffer, size);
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
    return hasFuHeader(buffer.data(), buffer.size());
}

void CTavendra::ValidateBuffer(const char* buffer, unsigned int size)
{
    CalibDataBufferParserV2::validateBufferHeader(buffer, size);
}

void CTavendra::ValidateBuffer(const std::string& buffer)
{
    ValidateBuffer(buffer.data(), checkedSize(buffer.size()));
}
