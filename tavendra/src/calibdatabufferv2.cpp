/*
 * Writes and reads the version 2 binary buffer. It starts with 20 bytes of magic, version,
 * revision and total length, followed by 41 count words, the data, and a byte sum with its
 * complement. The count words hold section offsets and table lengths. The formatter appends the
 * data first, noting offsets on the way, then fills in the front and sums the bytes. The parser
 * checks the header and sum, loads the count words, and tests that each table fits the buffer
 * before sizing it. Fields inside a section carry no tags, so both directions must go through them
 * in the same order.
 */
#include "calibdatabuffer.h"

#include "tavendra_internal.h"

#include <algorithm>

using namespace tavendra;

namespace {

// The 20 header bytes plus 41 count words of 4 bytes: 20 + 164 = 184, the offset of the first data
// byte.
const uint32_t kV2HeaderSize = 184;

// Compares exactly, without a tolerance, because the buffer stores one axis for both the absolute
// and the reflection data.
bool sameAxis(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))   // NaN differs from everything
            return false;
    return true;
}

uint32_t byteSum(const char* p, uint32_t n)
{
    uint32_t sum = 0;
    // Bytes count as 0 to 255 whatever the sign of char, and the sum wraps modulo 2^32. Both are
    // part of the stored checksum.
    for (uint32_t i = 0; i < n; ++i)
        sum += static_cast<unsigned char>(p[i]);
    return sum;
}

// A count from the buffer as a table length: negative counts leave the table
// as it is (empty after Reinitialize), so nothing is read for them.
uint32_t countOf(uint32_t word) { return static_cast<int32_t>(word) < 0 ? 0u : word; }

} // namespace

CalibDataBufferCommonV2::~CalibDataBufferCommonV2() = default;

// ---------------------------------------------------------------- formatter

CalibDataBufferFormatterV2::CalibDataBufferFormatterV2(const CTavendra& set) : CalibDataBufferFormatter(set) {}
CalibDataBufferFormatterV2::~CalibDataBufferFormatterV2() = default;

// Refuses sets the format cannot hold, before anything is written. The tests for missing
// frequencies come first because each has its own error, and because the code after this call
// takes the front device without asking again.
void CalibDataBufferFormatterV2::CheckV2Content() const
{
    const CTavendra& s = m_set;
    if (s.m_absoFreqs.empty())
        fail(kErrNoAbsoFreqs);
    if (s.m_reflFreqs.empty())
        fail(kErrNoReflFreqs);
    if (s.m_sParaDevices.empty() || s.m_sParaDevices.front().freqs.empty())
        fail(kErrNoSParaFreqs);
    const auto props = s.m_properties->tree.find("properties");
    // A properties node without children counts as no properties and does not stop the set from
    // being written.
    const bool properties = props != s.m_properties->tree.end() && !props->second.empty();
    // Diode parameters must be set because the buffer always has room for them and no mark for
    // missing ones. The reflection grid must equal the absolute grid because one table holds both.
    if (s.m_zeroDefaults.size() > 1 || !s.m_diodeParamsSet || !sameAxis(s.m_reflFreqs, s.m_absoFreqs)
        || !sameAxis(s.m_reflLevels, s.m_absoLevels) || s.m_sParaDevices.size() > 1 || properties)
        fail(kErrContent);
    // The degree is stored in one byte; a larger one would silently wrap.
    if (s.m_intPolyDegree < 0 || s.m_intPolyDegree > 0xFF)
        fail(kErrContent);
}

uint32_t CalibDataBufferFormatterV2::formatV2Buffer(char* buffer, uint32_t capacity)
{
    // Both content checks run before the first write, so a set refused by them leaves the buffer
    // untouched.
    CheckV2Content();
    m_set.CheckMonotonicity();
    const CTavendra& s = m_set;
    BufferCursor& c = m_cursor;
    c.limit = capacity;
    c.base = buffer;
    // Data starts behind the space for the header and count words. These are filled in at the end,
    // when the offsets and the length are known.
    c.position = kV2HeaderSize;
    if (capacity < kV2HeaderSize)
        fail(kErrWritePastEnd);

    // Picks the lowest revision that can hold the content: '3' adds the temperature offset, expiry
    // date and certificate number, and '4' adds the model parameters. Model parameters are tested
    // first because '4' includes what '3' holds; a set with both a certificate and model
    // parameters becomes '4'.
    char revision = '2';
    if (s.m_modelParamsSet)
        revision = '4';
    else if (!isNaNFloat(s.m_tempOffset) || !s.m_expiryDate.empty() || !s.m_certificateNo.empty())
        revision = '3';

    // max keeps a negative channel number from turning into a huge unsigned loop bound.
    const size_t channels = static_cast<size_t>(std::max(s.m_channelNumber, 0));
    const SParaDevice& dev = s.m_sParaDevices.front();

    m_counts[kSensorName] = c.position;
    c.PutPaddedString(s.m_sensorName);
    m_counts[kStockNumber] = c.position;
    c.PutPaddedString(s.m_stockNumber);
    // The attribute has no count word of its own. It sits between stock and serial number, and the
    // reader detects it by the gap before the serial number's offset, so nothing else may be
    // written in between.
    if (!s.m_attribute.empty())
        c.PutPaddedString(s.m_attribute);
    m_counts[kSerialNumber] = c.position;
    c.PutPaddedString(s.m_serialNumber);
    for (int k = 0; k < 6; ++k) {
        m_counts[kCalDate + k] = c.position;
        c.PutPaddedString(s.m_calInfo[k].date);
        m_counts[kCalLab + k] = c.position;
        c.PutPaddedString(s.m_calInfo[k].lab);
        m_counts[kCalEng + k] = c.position;
        c.PutPaddedString(s.m_calInfo[k].eng);
    }
    m_counts[kMnemonic] = c.position;
    c.PutPaddedString(dev.mnemonic);
    // Without a date the count word stays 0, which the reader takes as absent. A real offset is
    // never 0, since the header lies there.
    if (!s.m_expiryDate.empty()) {
        m_counts[kExpiry] = c.position;
        c.PutPaddedString(s.m_expiryDate);
    }
    if (!s.m_certificateNo.empty()) {
        m_counts[kCertificate] = c.position;
        c.PutPaddedString(s.m_certificateNo);
    }

    // Miscellaneous block. Without a zero-default configuration zero pairs
    // are written, since the reader always expects one pair per channel.
    m_counts[kMisc] = c.position;
    for (size_t ch = 0; ch < channels; ++ch) {
        const CTavendra::ValuePair p =
            s.m_zeroDefaults.empty() ? CTavendra::ValuePair(0.0, 0.0) : s.m_zeroDefaults[0][ch];
        // ConvertToZeroOffset is called directly and not through fixedOf, so the NaN test has to
        // be made here.
        requireFixedPointNumber(p.first);
        requireFixedPointNumber(p.second);
        const ZeroOffset z = CTavendra::ConvertToZeroOffset(p, s.m_clipInsteadOfFailForFixedPointConversions);
        c.PutWord(static_cast<uint32_t>(z.first));
        c.PutWord(static_cast<uint32_t>(z.second));
    }
    c.PutWord(static_cast<uint32_t>(s.m_miscNum.a_dither));
    c.PutFloat(s.m_miscNum.t_ref);
    c.PutFloat(s.m_miscNum.f_ref);
    c.PutFloat(s.m_miscNum.p_min);
    c.PutFloat(s.m_miscNum.p_max);
    c.PutFloat(floatOf(dev.pMin));
    c.PutFloat(floatOf(dev.pMax));
    // Diode values are grouped by parameter, not by channel. Two channels give r_null of 0 and 1,
    // then r_ser of 0 and 1, and so on.
    const auto& d = s.m_diodeParams;
    for (size_t ch = 0; ch < channels; ++ch) c.PutFloat(d[ch].r_null);
    for (size_t ch = 0; ch < channels; ++ch) c.PutFloat(d[ch].r_ser);
    for (size_t ch = 0; ch < channels; ++ch) c.PutFloat(d[ch].n_ref);
    for (size_t ch = 0; ch < channels; ++ch) c.PutFloat(d[ch].a_therm);
    for (size_t ch = 0; ch < channels; ++ch) c.PutFloat(d[ch].b_therm);
    // The type goes into the lowest byte and the degree into the next: type 1 with degree 3 gives
    // 0x0301. CheckV2Content has already limited the degree to one byte; the type is simply
    // masked.
    c.PutWord((static_cast<uint32_t>(s.m_intPolyType) & 0xFFu) | ((static_cast<uint32_t>(s.m_intPolyDegree) & 0xFFu) << 8));
    c.PutWord(static_cast<uint32_t>(s.m_sParaCorrDef));
    // These three lists are read from revision '2' on. That is the lowest revision written here,
    // so they need no condition.
    for (size_t ch = 0; ch < channels; ++ch) c.PutFloat(d[ch].c_therm);
    for (size_t ch = 0; ch < channels; ++ch) c.PutFloat(d[ch].d_therm);
    for (size_t ch = 0; ch < channels; ++ch) c.PutFloat(d[ch].c_j);
    // Written for '4' as well, even if the offset is unset. It is then stored as NaN, and the
    // reader gets the unset state back.
    if (revision >= '3')
        c.PutFloat(s.m_tempOffset);
    if (revision == '4') {
        for (size_t ch = 0; ch < channels; ++ch) {
            const PerChannelModelParam& m = s.m_perChannelModelParams[ch];
            for (float f : {m.c_a, m.c_b, m.c_c, m.r_a, m.r_b})
                c.PutFloat(f);
        }
        const GlobalModelParam& g = s.m_globalModelParam;
        for (float f : {g.c_k, g.a_lin, g.b_lin})
            c.PutFloat(f);
    }

    // Absolute and reflection data on one grid.
    m_counts[kAbsoFreqs] = c.position;
    for (double f : s.m_absoFreqs)
        c.PutFloat(floatOf(f));
    // Without levels the offset and the level count both stay 0, and the reader then expects a
    // single slot per frequency.
    if (!s.m_absoLevels.empty()) {
        m_counts[kAbsoLevels] = c.position;
        for (double l : s.m_absoLevels)
            c.PutFloat(floatOf(l));
    }
    // Each slot holds 8 bytes per channel followed by 12 bytes of reflection data, so two channels
    // take 28 bytes. Indexing both tables with the same f and l relies on the axis comparison in
    // CheckV2Content.
    m_counts[kAbsoTable] = c.position;
    for (size_t f = 0; f < s.m_absoCF.size(); ++f)
        for (size_t l = 0; l < s.m_absoCF[f].size(); ++l) {
            for (size_t ch = 0; ch < channels; ++ch) {
                const CTavendra::ValuePair& p = s.m_absoCF[f][l][ch];
                c.PutWord(static_cast<uint32_t>(fixedOf(p.first)));
                c.PutFloat(floatOf(p.second));
            }
            const Cplx<float, float> r = CTavendra::ConvertToComplexFloat(
                s.m_reflCoeff[f][l], s.m_clipInsteadOfFailForFloatingPointConversions);
            c.PutFloat(r.re);
            c.PutFloat(r.im);
            c.PutFloat(r.unc);
        }

    // Temperature data.
    if (!s.m_tempFreqs.empty()) {
        m_counts[kTempFreqs] = c.position;
        for (double f : s.m_tempFreqs)
            c.PutFloat(floatOf(f));
    }
    if (!s.m_tempTemps.empty()) {
        m_counts[kTemps] = c.position;
        for (double t : s.m_tempTemps)
            c.PutFloat(floatOf(t));
    }
    // The level section needs both axes. Otherwise its count word stays 0 and the reader takes the
    // number of levels as 0.
    if (!s.m_tempFreqs.empty() && !s.m_tempTemps.empty()) {
        m_counts[kTempLevels] = c.position;
        // The number of levels has no count word, so it is stored as the first word of the section
        // itself.
        c.PutWord(static_cast<uint32_t>(s.m_tempLevels.size()));
        for (double l : s.m_tempLevels)
            c.PutWord(static_cast<uint32_t>(fixedOf(l)));
        // The order is frequency, temperature, channel, level, with the level running fastest. The
        // reader goes through its table the same way.
        for (const auto& f : s.m_tempCF)
            for (const auto& t : f)
                for (const auto& ch : t)
                    for (const auto& p : ch) {
                        // As with the zero offsets, this conversion bypasses the checked helpers,
                        // so NaN is refused first.
                        requireFixedPointNumber(p.first);
                        const Sclr<uint32_t, float> v = CTavendra::ConvertToUKAtt(
                            p, {s.m_clipInsteadOfFailForFixedPointConversions,
                                s.m_clipInsteadOfFailForFloatingPointConversions});
                        c.PutWord(v.first);
                        c.PutFloat(v.second);
                    }
    }

    // Linearity.
    if (s.m_linCalPointNumber > 0) {
        // Every point is stored as level, coefficients and sigma, one channel after the other. If
        // there are no points the offset stays 0.
        m_counts[kLin] = c.position;
        for (const LinChannel& ch : s.m_lin)
            for (size_t p = 0; p < ch.points.size(); ++p) {
                c.PutWord(static_cast<uint32_t>(fixedOf(ch.levels[p])));
                for (double co : ch.points[p].coefficients)
                    c.PutWord(static_cast<uint32_t>(fixedOf(co)));
                c.PutFloat(floatOf(ch.points[p].sigma));
            }
    }

    // The one S-parameter device.
    m_counts[kSPara] = c.position;
    for (size_t j = 0; j < dev.freqs.size(); ++j) {
        c.PutFloat(floatOf(dev.freqs[j]));
        for (const auto& t : dev.points[j].s) {
            const Cplx<float, float> v =
                CTavendra::ConvertToComplexFloat(t, s.m_clipInsteadOfFailForFloatingPointConversions);
            c.PutFloat(v.re);
            c.PutFloat(v.im);
            c.PutFloat(v.unc);
        }
    }

    // From here on the data is complete. Room for the two checksum words is tested before the
    // front of the buffer is filled in.
    const uint32_t dataLength = c.position;
    if (uint64_t(dataLength) + 8 > c.limit)
        fail(kErrWritePastEnd);
    char header[20];
    std::memcpy(header, kMagic, 14);
    header[14] = CTavendra::latestTVDVersion;
    header[15] = revision;
    // The header counts the checksum words and kDataLength does not: data ending at 1000 gives
    // 1008 here and 1000 in the count word.
    storeLE32(header + 16, dataLength + 8);
    c.PutAt(0, header, 20);
    m_counts[kDataLength] = dataLength;
    m_counts[kNumF] = static_cast<uint32_t>(s.m_absoFreqs.size());
    m_counts[kNumL] = static_cast<uint32_t>(s.m_absoLevels.size());
    m_counts[kNumTF] = static_cast<uint32_t>(s.m_tempFreqs.size());
    m_counts[kNumTT] = static_cast<uint32_t>(s.m_tempTemps.size());
    m_counts[kNumP] = static_cast<uint32_t>(s.m_linCalPointNumber);
    m_counts[kNumS] = static_cast<uint32_t>(dev.freqs.size());
    m_counts[kNumC] = static_cast<uint32_t>(s.m_channelNumber);
    char block[kCountWords * 4];
    // The words are stored one by one, so the bytes come out little-endian on every host.
    for (int i = 0; i < kCountWords; ++i)
        storeLE32(block + 4 * i, m_counts[i]);
    // Fills bytes 20 to 183, exactly the space left before the first string.
    c.PutAt(20, block, sizeof block);
    // The sum covers the header and the count words too, so it can only be taken after both have
    // been written.
    const uint32_t sum = byteSum(buffer, dataLength);
    c.PutWord(sum);
    c.PutWord(sum ^ 0xFFFFFFFFu);
    return dataLength + 8;
}

// ---------------------------------------------------------------- parser

CalibDataBufferParserV2::CalibDataBufferParserV2(CTavendra& set) : CalibDataBufferParser(set) {}
CalibDataBufferParserV2::~CalibDataBufferParserV2() = default;

// The order of the tests decides which error a damaged buffer reports: length, magic, version,
// revision, length again, then checksum. Any prefix is skipped first, and all offsets count from
// behind it.
void CalibDataBufferParserV2::validateBufferHeader(const char* buffer, uint32_t size)
{
    if (hasFuHeader(buffer, size)) {
        buffer += kFuHeaderSize;
        size -= kFuHeaderSize;
    }
    // A null buffer arrives here as well, since hasFuHeader answers false for it.
    if (!buffer || size < kV2HeaderSize)
        fail(kErrTooShort);
    if (std::memcmp(buffer, kMagic, 14) != 0)
        fail(kErrMagic);
    if (buffer[14] != '2')
        fail(kErrVersion);
    // Only revisions above '4' are refused. Lower ones pass, and parseV2Buffer leaves out the
    // fields they lack.
    if (static_cast<signed char>(buffer[15]) > '4')
        fail(kErrRevision);
    // The buffer may be longer than the stored length; extra bytes at the end are accepted.
    if (size < loadLE32(buffer + 16))
        fail(kErrTooShort);
    // Offset 140 is the kDataLength word: 20 + 4 * 30.
    const int32_t dataLength = static_cast<int32_t>(loadLE32(buffer + 140));
    // Adding the 8 checksum bytes in 64 bits cannot wrap, and the test keeps both loads of the
    // stored sum below inside the buffer.
    if (dataLength < 0 || uint64_t(size) < uint64_t(dataLength) + 8)
        fail(kErrTooShort);
    const uint32_t d = static_cast<uint32_t>(dataLength);
    const uint32_t sum = byteSum(buffer, d);
    if (sum != loadLE32(buffer + d) || (sum ^ 0xFFFFFFFFu) != loadLE32(buffer + d + 4))
        fail(kErrChecksum);
}

void CalibDataBufferParserV2::parseV2Buffer(const char* buffer, uint32_t size)
{
    validateBufferHeader(buffer, size);
    // The validation moved only its own copies of pointer and size, so the prefix has to be
    // skipped again here.
    if (hasFuHeader(buffer, size)) {
        buffer += kFuHeaderSize;
        size -= kFuHeaderSize;
    }
    CTavendra& s = m_set;
    s.Reinitialize();
    BufferCursor& c = m_cursor;
    c.cbase = buffer;
    c.limit = size;
    c.position = 20;
    for (uint32_t& w : m_counts)
        w = c.GetWord();
    const signed char revision = static_cast<signed char>(buffer[15]);
    s.m_sourceVersion = std::string(1, buffer[14]) + '.' + std::string(1, buffer[15]);
    // Words that a lower revision does not define are set to 0, so that whatever is stored there
    // is not followed as an offset.
    if (revision < '1')
        m_counts[kMnemonic] = 0;
    if (revision < '3')
        m_counts[kExpiry] = m_counts[kCertificate] = 0;

    // The channel count sizes every per-channel list: the miscellaneous
    // block it describes must be in the buffer before anything is sized.
    const int32_t channelWord = static_cast<int32_t>(m_counts[kNumC]);
    if (channelWord < 0)
        s.SetChannelNumber(channelWord);   // 105
    const uint64_t C = static_cast<uint32_t>(channelWord);
    const uint64_t cap = size;
    // Adds up the block in reading order: zero pairs, five miscellaneous numbers, the device's
    // power limits, five diode lists, and the interpolation and correction words. Two channels
    // need 16 + 20 + 8 + 40 + 8 = 92 bytes; revision '4' adds 24, 4 and 52 for 172. A field added
    // to the reads below must be added here too.
    uint64_t miscBytes = 8 * C + 20 + 8 + 20 * C + 8;
    if (revision >= '2') miscBytes += 12 * C;
    if (revision >= '3') miscBytes += 4;
    if (revision == '4') miscBytes += 20 * C + 12;
    c.SeekTo(m_counts[kMisc]);
    c.Require(miscBytes);

    // Strings.
    c.SeekTo(m_counts[kSensorName]);
    s.m_sensorName = c.GetPaddedString();
    c.SeekTo(m_counts[kStockNumber]);
    s.m_stockNumber = c.GetPaddedString();
    // If the stock number ends before the serial number starts, the string in the gap is the
    // attribute.
    if (c.position < m_counts[kSerialNumber])
        s.m_attribute = c.GetPaddedString();
    c.SeekTo(m_counts[kSerialNumber]);
    s.m_serialNumber = c.GetPaddedString();
    for (int k = 0; k < 6; ++k) {
        c.SeekTo(m_counts[kCalDate + k]);
        s.m_calInfo[k].date = c.GetPaddedString();
        c.SeekTo(m_counts[kCalLab + k]);
        s.m_calInfo[k].lab = c.GetPaddedString();
        c.SeekTo(m_counts[kCalEng + k]);
        s.m_calInfo[k].eng = c.GetPaddedString();
    }
    if (m_counts[kExpiry]) {
        c.SeekTo(m_counts[kExpiry]);
        s.m_expiryDate = c.GetPaddedString();
    }
    if (m_counts[kCertificate]) {
        c.SeekTo(m_counts[kCertificate]);
        s.m_certificateNo = c.GetPaddedString();
    }

    // Miscellaneous block.
    s.SetChannelNumber(channelWord);
    const size_t channels = static_cast<size_t>(C);
    c.SeekTo(m_counts[kMisc]);
    // The format always holds one configuration. A set written without zero defaults therefore
    // comes back with one configuration of zero pairs.
    s.SetZeroDefaultConfigNumber(1);
    for (size_t ch = 0; ch < channels; ++ch) {
        ZeroOffset z;
        z.first = c.GetInt();
        z.second = c.GetInt();
        s.m_zeroDefaults[0][ch] = CTavendra::ConvertFromZeroOffset(z);
    }
    s.m_miscNum.a_dither = c.GetInt();
    s.m_miscNum.t_ref = c.GetFloat();
    s.m_miscNum.f_ref = c.GetFloat();
    s.m_miscNum.p_min = c.GetFloat();
    s.m_miscNum.p_max = c.GetFloat();
    s.SetSParaDeviceNumber(1);
    // This reference is used down to the S-parameter block, so the device list must not be resized
    // in between.
    SParaDevice& dev = s.m_sParaDevices.front();
    dev.pMin = c.GetFloat();
    dev.pMax = c.GetFloat();
    auto& d = s.m_diodeParams;
    for (size_t ch = 0; ch < channels; ++ch) d[ch].r_null = c.GetFloat();
    for (size_t ch = 0; ch < channels; ++ch) d[ch].r_ser = c.GetFloat();
    for (size_t ch = 0; ch < channels; ++ch) d[ch].n_ref = c.GetFloat();
    for (size_t ch = 0; ch < channels; ++ch) d[ch].a_therm = c.GetFloat();
    for (size_t ch = 0; ch < channels; ++ch) d[ch].b_therm = c.GetFloat();
    // Set without a test, since every revision stores at least the five lists above.
    s.m_diodeParamsSet = true;
    const uint32_t interpolation = c.GetWord();
    s.m_intPolyType = static_cast<int32_t>(interpolation & 0xFFu);
    // Must come before the linearity data: the degree decides how many coefficients each point has
    // and how many bytes are required for them.
    s.SetIntPolyDegree(static_cast<int32_t>((interpolation >> 8) & 0xFFu));
    s.m_sParaCorrDef = c.GetInt();
    if (revision >= '2') {
        for (size_t ch = 0; ch < channels; ++ch) d[ch].c_therm = c.GetFloat();
        for (size_t ch = 0; ch < channels; ++ch) d[ch].d_therm = c.GetFloat();
        for (size_t ch = 0; ch < channels; ++ch) d[ch].c_j = c.GetFloat();
    }
    if (revision >= '3')
        s.m_tempOffset = c.GetFloat();
    if (revision == '4') {
        for (size_t ch = 0; ch < channels; ++ch) {
            PerChannelModelParam& m = s.m_perChannelModelParams[ch];
            m.c_a = c.GetFloat();
            m.c_b = c.GetFloat();
            m.c_c = c.GetFloat();
            m.r_a = c.GetFloat();
            m.r_b = c.GetFloat();
        }
        s.m_globalModelParam.c_k = c.GetFloat();
        s.m_globalModelParam.a_lin = c.GetFloat();
        s.m_globalModelParam.b_lin = c.GetFloat();
        s.m_modelParamsSet = true;
    }
    // The format has no place for noise or for dither per channel. NaN and false mark both as
    // unset, so HasNoise and HasDither answer false.
    s.m_noise = Noise{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    s.m_channelDependentDither = false;

    // Absolute and reflection data.
    {
        uint64_t F = countOf(m_counts[kNumF]), L = countOf(m_counts[kNumL]);
        // countOf clears only the negative count. The grid is dropped as a whole, so that no axis
        // is kept without its partner.
        if (static_cast<int32_t>(m_counts[kNumF]) < 0 || static_cast<int32_t>(m_counts[kNumL]) < 0)
            F = L = 0;
        // Without levels there is still one slot per frequency, as the formatter writes it.
        const uint64_t slots = std::max<uint64_t>(L, 1);
        c.SeekTo(m_counts[kAbsoFreqs]);
        // Every extent is tested before the tables are sized, so a count too large for the buffer
        // fails as a read error and not as a huge allocation. A product above the buffer size is
        // held at cap + 1, which Require refuses.
        c.Require(boundedProduct(F, 4, cap));
        if (L) {
            c.SeekTo(m_counts[kAbsoLevels]);
            c.Require(boundedProduct(L, 4, cap));
        }
        c.SeekTo(m_counts[kAbsoTable]);
        // With 10 frequencies, no levels and 2 channels this asks for 10 * 1 * 28 = 280 bytes.
        c.Require(boundedProduct(boundedProduct(F, slots, cap), 8 * C + 12, cap));
        s.SetAbsoCalPointNumber(static_cast<int32_t>(F), static_cast<int32_t>(L));
        s.SetReflCalPointNumber(static_cast<int32_t>(F), static_cast<int32_t>(L));
        c.SeekTo(m_counts[kAbsoFreqs]);
        for (uint64_t f = 0; f < F; ++f)
            s.m_absoFreqs[f] = s.m_reflFreqs[f] = c.GetFloat();
        if (L) {
            c.SeekTo(m_counts[kAbsoLevels]);
            for (uint64_t l = 0; l < L; ++l)
                s.m_absoLevels[l] = s.m_reflLevels[l] = c.GetFloat();
        }
        c.SeekTo(m_counts[kAbsoTable]);
        for (uint64_t f = 0; f < F; ++f)
            for (uint64_t l = 0; l < slots; ++l) {
                for (size_t ch = 0; ch < channels; ++ch) {
                    Sclr<int32_t, float> v;
                    v.first = c.GetInt();
                    v.second = c.GetFloat();
                    s.m_absoCF[f][l][ch] = CTavendra::ConvertFromKAtt(v);
                }
                Cplx<float, float> r;
                r.re = c.GetFloat();
                r.im = c.GetFloat();
                r.unc = c.GetFloat();
                s.m_reflCoeff[f][l] = CTavendra::ConvertFromComplexFloat(r);
            }
    }

    // Temperature data.
    {
        uint32_t levelWord = 0;
        // An offset of 0 means that no level section was written, and the number of levels stays
        // 0.
        if (m_counts[kTempLevels] > 0) {
            c.SeekTo(m_counts[kTempLevels]);
            levelWord = c.GetWord();
        }
        uint64_t TL = levelWord, TF = m_counts[kNumTF], TT = m_counts[kNumTT];
        // As with the absolute grid, one negative count drops all three dimensions.
        if (static_cast<int32_t>(m_counts[kNumTF]) < 0 || static_cast<int32_t>(m_counts[kNumTT]) < 0
            || static_cast<int32_t>(levelWord) < 0)
            TF = TT = TL = 0;
        const uint64_t slots = std::max<uint64_t>(TL, 1);
        c.SeekTo(m_counts[kTempFreqs]);
        c.Require(boundedProduct(TF, 4, cap));
        c.SeekTo(m_counts[kTemps]);
        c.Require(boundedProduct(TT, 4, cap));
        // Steps over the word with the number of levels. The sum is tested in 64 bits, and an
        // offset whose end passes the buffer is moved to the buffer's end, so that Require decides
        // whether any bytes are missing.
        c.SeekTo(uint64_t(m_counts[kTempLevels]) + 4 > cap ? size : m_counts[kTempLevels] + 4);
        // At least one channel counts, so that the grid is bounded even without channels.
        const uint64_t pairs =
            boundedProduct(boundedProduct(boundedProduct(TF, TT, cap), std::max<uint64_t>(C, 1), cap), slots, cap);
        // For 5 frequencies, 3 temperatures, 2 channels and 4 levels this is 16 bytes of levels
        // plus 120 pairs of 8 bytes, 976 in all. Each term is at most cap + 1, so the sum cannot
        // overflow.
        c.Require(boundedProduct(TL, 4, cap) + boundedProduct(pairs, 8, cap));
        s.SetTempCalPointNumber(static_cast<int32_t>(TF), static_cast<int32_t>(TT), static_cast<int32_t>(TL));
        c.SeekTo(m_counts[kTempFreqs]);
        for (uint64_t f = 0; f < TF; ++f)
            s.m_tempFreqs[f] = c.GetFloat();
        c.SeekTo(m_counts[kTemps]);
        for (uint64_t t = 0; t < TT; ++t)
            s.m_tempTemps[t] = c.GetFloat();
        c.SeekTo(uint64_t(m_counts[kTempLevels]) + 4 > cap ? size : m_counts[kTempLevels] + 4);
        for (uint64_t l = 0; l < TL; ++l)
            s.m_tempLevels[l] = CTavendra::ConvertFromFixedPoint(c.GetInt());
        // The pairs follow the levels directly, so there is no seek here; the level loop must have
        // read exactly TL words.
        for (auto& f : s.m_tempCF)
            for (auto& t : f)
                for (auto& ch : t)
                    for (auto& p : ch) {
                        Sclr<uint32_t, float> v;
                        v.first = c.GetWord();
                        v.second = c.GetFloat();
                        p = CTavendra::ConvertFromUKAtt(v);
                    }
    }

    // Linearity.
    {
        const uint64_t P = countOf(m_counts[kNumP]);
        const uint64_t D = static_cast<uint64_t>(s.m_intPolyDegree);
        c.SeekTo(m_counts[kLin]);
        // A point takes D + 3 words: the level, D + 1 coefficients and sigma. With degree 3 that
        // is 24 bytes, so 2 channels of 10 points need 480.
        c.Require(boundedProduct(boundedProduct(C, P, cap), 4 * (D + 3), cap));
        s.SetLinCalPointNumber(static_cast<int32_t>(P));
        c.SeekTo(m_counts[kLin]);
        for (auto& ch : s.m_lin)
            for (size_t p = 0; p < ch.points.size(); ++p) {
                ch.levels[p] = CTavendra::ConvertFromFixedPoint(c.GetInt());
                for (double& co : ch.points[p].coefficients)
                    co = CTavendra::ConvertFromFixedPoint(c.GetInt());
                ch.points[p].sigma = c.GetFloat();
            }
    }

    // The S-parameter device.
    {
        const uint64_t S = countOf(m_counts[kNumS]);
        c.SeekTo(m_counts[kSPara]);
        // One frequency takes 52 bytes: its own float and four parameters of three floats each.
        c.Require(boundedProduct(S, 52, cap));
        s.SetSParaFreqNumber(0, static_cast<int32_t>(S));
        s.m_sParaDefaultDevice = 0;
        // The format stores no device flags, so they are set to 0 here.
        dev.flags = 0;
        for (uint64_t j = 0; j < S; ++j) {
            dev.freqs[j] = c.GetFloat();
            for (auto& t : dev.points[j].s) {
                Cplx<float, float> v;
                v.re = c.GetFloat();
                v.im = c.GetFloat();
                v.unc = c.GetFloat();
                t = CTavendra::ConvertFromComplexFloat(v);
            }
        }
        // The word is 0 for revisions below '1', where it was cleared above; the mnemonic is then
        // not read.
        if (m_counts[kMnemonic]) {
            c.SeekTo(m_counts[kMnemonic]);
            dev.mnemonic = c.GetPaddedString();
        }
    }
}
