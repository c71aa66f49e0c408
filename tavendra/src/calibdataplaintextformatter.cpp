/*
 * Writes a calibration data set as a plain-text report and provides the stream operators for the
 * set and its scalar and complex value types. CTavendra::Visualize and operator<< both go through
 * CTavendra::Write, which builds a short-lived formatter; that switches the stream to the classic
 * locale, writes the sections in a fixed order and puts the old locale back. Table rows are laid
 * out by one shared set of boost::format objects, while other numbers use the stream's current
 * precision. Sections without data are mostly left out together with their heading.
 */
#include "calibdataplaintextformatter.h"

#include "tavendra_internal.h"
#include "xmltext.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/format.hpp>

#include <cstdio>
#include <iomanip>
#include <locale>
#include <new>
#include <sstream>

using namespace tavendra;

namespace {

// Line ends are written as CR LF explicitly, so the report text does not depend on the platform's
// own newline.
const char* const kEol = "\r\n";

// Format objects with the classic locale, whatever the process locale is.
boost::format classicFormat(const char* text)
{
    // The locale is fixed in the format object itself, because boost::format renders into its own
    // buffer and would otherwise take the global locale, which may use a decimal comma.
    return boost::format(text, std::locale::classic());
}

// The underline has one dash per byte of the text, so it matches the heading width for the ASCII
// titles used here.
void title(std::ostream& os, const std::string& text)
{
    os << text << kEol << std::string(text.size(), '-') << kEol;
}

// Going through uint32_t makes negative values print as their two's complement bits: 1 gives
// 00000001 and -1 gives ffffffff. The switch back to decimal matters because the same stream
// prints counts and indexes afterwards.
void hex8(std::ostream& os, int32_t v)
{
    os << std::hex << std::setw(8) << std::setfill('0') << static_cast<uint32_t>(v) << std::dec;
}

// Parsed once per report and reused for every row. After str() has been called, the next % on a
// boost::format starts again with fresh arguments, so no explicit clearing is needed.
struct Formats {
    // Value and second number of a pair: 0.5 and 0.01 give {0.500000, 0.0100}.
    boost::format pair = classicFormat("{%8.6f, %6.4f}");
    // The blank flag reserves a place for the sign, so positive and negative numbers line up in
    // the column.
    boost::format triple = classicFormat("{% 12.4e, % 12.4e, %6.4f}");
    boost::format freq = classicFormat("%.5e Hz, ");
    boost::format freqLevel = classicFormat("{%.5e Hz, %10.3e W}, ");
    boost::format temp = classicFormat("{%.5e Hz, %7.3f K, %8.6f FS}, ");
    boost::format linLevel = classicFormat("%10.8f FS, ");
    boost::format linCoeff = classicFormat("% 11.8f");
    boost::format linSigma = classicFormat("%6.4f");
};

// The format is taken by non-const reference because feeding arguments changes it; all the
// placeholders must be filled before str() is called.
std::string pairText(boost::format& f, const CTavendra::ValuePair& p)
{
    return (f % p.first % p.second).str();
}

std::string tripleText(boost::format& f, const CTavendra::ValueTriple& t)
{
    return (f % std::get<0>(t) % std::get<1>(t) % std::get<2>(t)).str();
}

} // namespace

// Looks up the "properties" node once and keeps a pointer to it, or null if the tree has none. The
// set must already hold a property tree, since the pointer to it is dereferenced here.
CalibDataPlainTextFormatter::CalibDataPlainTextFormatter(const CTavendra& set)
    : m_set(set), m_properties(nullptr)
{
    auto node = set.m_properties->tree.find("properties");
    if (node != set.m_properties->tree.end())
        m_properties = &node->second;
}

CalibDataPlainTextFormatter::~CalibDataPlainTextFormatter() = default;

// The caller's locale is restored on each way out, normal or by exception. Text already written
// before a failure stays in the stream.
void CalibDataPlainTextFormatter::writeTextReport(std::ostream& stream)
{
    const std::locale previous = stream.imbue(std::locale::classic());
    try {
        writeBody(stream);
    } catch (const std::bad_alloc&) {
        // The locale has to be restored before fail is called, because control is not expected to
        // come back from it.
        stream.imbue(previous);
        fail(101);
    } catch (...) {
        // Other exceptions pass through unchanged once the stream has its locale back.
        stream.imbue(previous);
        throw;
    }
    stream.imbue(previous);
}

// Each section decides from the set's contents whether it appears, and writes its own blank line
// before its title. Adding or removing a section therefore does not disturb the spacing of its
// neighbours.
void CalibDataPlainTextFormatter::writeBody(std::ostream& os)
{
    const CTavendra& s = m_set;
    Formats fmt;
    // Sections that only make sense with channels test this flag as well as their own data.
    const bool channels = s.m_channelNumber > 0;
    // Clipping is switched on so that an out-of-range value cannot abort the report: 0.5 shows as
    // 536870912, while 2.0 shows as the largest int32_t, 2147483647.
    const auto fixed = [](double x) { return CTavendra::ConvertToFixedPoint(x, true); };

    // 1 warnings and source version
    if (s.m_clipInsteadOfFailForFixedPointConversions)
        os << "Warning: Debug flag m_clipInsteadOfFailForFixedPointConversions is set!" << kEol << kEol;
    if (s.m_clipInsteadOfFailForFloatingPointConversions)
        os << "Warning: Debug flag m_clipInsteadOfFailForFloatingPointConversions is set!" << kEol << kEol;
    if (!s.m_sourceVersion.empty())
        os << "Source Calibration Data Set Version: " << s.m_sourceVersion << kEol << kEol;

    // 2 identification
    title(os, "Sensor Identification");
    os << "Sensor Name:        \"" << s.m_sensorName << "\"" << kEol;
    os << "Stock Number:       \"" << s.m_stockNumber << "\"" << kEol;
    // Optional entries vanish when empty, whereas the sensor name, stock number and serial number
    // are printed even as empty quotes.
    if (!s.m_attribute.empty())
        os << "Attr./Int. Stock #: \"" << s.m_attribute << "\"" << kEol;
    os << "Serial Number:      \"" << s.m_serialNumber << "\"" << kEol;
    if (!s.m_serialNumberInternal.empty())
        os << "Internal Serial #:  \"" << s.m_serialNumberInternal << "\"" << kEol;

    // 3 calibration information
    os << kEol;
    title(os, "Calibration Info");
    // Walks a linked list that starts at kMisc and ends at the first entry with a negative index.
    // Blocks appear in list order, and the index selects the matching entry of m_calInfo, so it
    // must lie within that container.
    for (const CMeasurement* k = &kMisc; k->index >= 0; k = k->next) {
        const CalInfo& ci = s.m_calInfo[static_cast<size_t>(k->index)];
        os << "[Calibration procedure: " << k->name << "]" << kEol;
        os << "Calibration Date: \"" << ci.date << "\"" << kEol;
        os << "Calibration Lab.: \"" << ci.lab << "\"" << kEol;
        os << "Calibration Eng.: \"" << ci.eng << "\"" << kEol;
    }
    // One non-empty field is enough to print both lines; the other then appears as empty quotes.
    if (!s.m_expiryDate.empty() || !s.m_certificateNo.empty()) {
        os << kEol;
        os << "Expiry Date:     \"" << s.m_expiryDate << "\"" << kEol;
        os << "Certificate No.: \"" << s.m_certificateNo << "\"" << kEol;
    }

    // 4 zero defaults
    if (!s.m_zeroDefaults.empty() && channels) {
        os << kEol;
        title(os, "Zero Defaults");
        os << "Number of Zero Default Configurations: " << s.m_zeroDefaults.size() << kEol;
        for (size_t i = 0; i < s.m_zeroDefaults.size(); ++i) {
            os << kEol << "[Configuration " << i << "]" << kEol;
            // Each value is shown twice, as a fraction of full scale and, in brackets, as the
            // fixed-point integer it converts to.
            for (const auto& p : s.m_zeroDefaults[i])
                os << p.first << " FS (" << fixed(p.first) << "), " << p.second << " FS ("
                   << fixed(p.second) << ")" << kEol;
        }
    }

    // 5 diode parameters
    if (s.m_diodeParamsSet && channels) {
        os << kEol;
        title(os, "Diode Parameters (r_null, r_ser, n_ref, a_therm, b_therm, c_therm, d_therm, c_j)");
        // The factor 1e12 turns farads into picofarads, so a stored 1e-13 is printed as 0.1 pF.
        for (const DiodeParam& d : s.m_diodeParams)
            os << d.r_null << " Ohm, " << d.r_ser << " Ohm, " << d.n_ref << ", " << d.a_therm << ", "
               << d.b_therm << ", " << d.c_therm << ", " << d.d_therm << ", "
               << static_cast<double>(d.c_j) * 1e12 << " pF" << kEol;
    }

    // 6 model parameters
    if (s.m_modelParamsSet && channels) {
        os << kEol;
        title(os, "Per-channel Model Parameters (c_a, c_b, c_c, r_a, r_b)");
        for (const PerChannelModelParam& m : s.m_perChannelModelParams)
            os << static_cast<double>(m.c_a) * 1e12 << " pF, " << static_cast<double>(m.c_b) * 1e12
               << " pF, " << static_cast<double>(m.c_c) * 1e12 << " pF, " << m.r_a << " Ohm, " << m.r_b
               << " Ohm" << kEol;
        os << kEol;
        title(os, "Global Model Parameters");
        const GlobalModelParam& g = s.m_globalModelParam;
        os << "Coupling Capacitance: " << static_cast<double>(g.c_k) * 1e12 << " pF" << kEol;
        os << "a_lin:                " << g.a_lin << kEol;
        os << "b_lin:                " << g.b_lin << kEol;
    }

    // 7 miscellaneous numbers
    const MiscNum& mn = s.m_miscNum;
    // NaN marks a number that is not set. A single NaN among these four suppresses the whole
    // block, including the dither slope, which is not tested itself.
    if (!isNaNFloat(mn.t_ref) && !isNaNFloat(mn.f_ref) && !isNaNFloat(mn.p_min) && !isNaNFloat(mn.p_max)
        && channels) {
        os << kEol;
        title(os, "Miscellaneous Numerical Content");
        os << std::dec;
        // The slope is stored as a fixed-point integer, so here the raw value comes first and the
        // converted fraction follows in brackets, the reverse of the channel-dependent slopes
        // below.
        os << "Dither Slope:          " << mn.a_dither << " ("
           << CTavendra::ConvertFromFixedPoint(mn.a_dither) << ")" << kEol;
        os << "Reference Temperature: " << mn.t_ref << " K" << kEol;
        os << "Reference Frequency:   " << mn.f_ref << " Hz" << kEol;
        os << "Lower Power Limit:     " << mn.p_min << " W" << kEol;
        os << "Upper Power Limit:     " << mn.p_max << " W" << kEol;
    }

    // 8 noise
    if (!isNaNFloat(s.m_noise.voltage) && !isNaNFloat(s.m_noise.f_c) && channels) {
        os << kEol;
        title(os, "Noise Parameters");
        os << "Noise Voltage:              " << s.m_noise.voltage << " V" << kEol;
        os << "1/f Noise Corner Frequency: " << s.m_noise.f_c << " Hz" << kEol;
    }

    // 9 dither slopes
    if (s.m_channelDependentDither && channels) {
        os << kEol;
        title(os, "Channel-dependent Dither Slopes");
        for (double d : s.m_ditherParams)
            os << d << " (" << fixed(d) << ")" << kEol;
    }

    // 10 temperature offset
    if (!isNaNFloat(s.m_tempOffset)) {
        // This section does not depend on the channel count, so a set without channels can still
        // show it.
        os << kEol;
        title(os, "Temperature Offset");
        os << s.m_tempOffset << " K" << kEol;
    }

    // 11 properties
    if (m_properties && !m_properties->empty()) {
        os << kEol;
        title(os, "Properties");
        std::string text;
        std::string cause;
        // The test above looks only at the "properties" node, but the whole tree is written. If
        // the conversion fails, the reason takes the place of the XML and the report carries on.
        if (!kvn::xmlText(s.m_properties->tree, setXmlOptions(1), text, &cause))
            text = "(not written as XML: " + cause + ")\n";
        // Both the XML and the fallback message use bare line feeds up to this point; converting
        // them here matches the line ends of the rest of the report.
        boost::algorithm::replace_all(text, "\n", "\r\n");
        os << text;
    }

    // 12 absolute table
    if (channels && !s.m_absoFreqs.empty() && !s.m_absoCF.empty()) {
        os << kEol;
        title(os, "Absolute Calibration Data");
        // Stops at the shorter of the two containers, so a frequency without factors, or the
        // reverse, is not printed.
        for (size_t f = 0; f < s.m_absoFreqs.size() && f < s.m_absoCF.size(); ++f) {
            const auto& slots = s.m_absoCF[f];
            for (size_t l = 0; l < slots.size(); ++l) {
                // Without a level axis the row starts with the frequency alone. With one, slot l
                // belongs to level l, so there must be at least as many levels as slots.
                if (s.m_absoLevels.empty())
                    os << (fmt.freq % s.m_absoFreqs[f]).str();
                else
                    os << (fmt.freqLevel % s.m_absoFreqs[f] % s.m_absoLevels[l]).str();
                // Puts one pair per channel on the row, with a separator before all but the first.
                for (size_t c = 0; c < slots[l].size(); ++c)
                    os << (c ? ", " : "") << pairText(fmt.pair, slots[l][c]);
                os << kEol;
            }
        }
    }

    // 13 reflection table
    if (!s.m_reflFreqs.empty() && !s.m_reflCoeff.empty()) {
        os << kEol;
        title(os, "Reflection Coefficient");
        // Laid out like the absolute table, but each slot holds a single triple instead of one
        // pair per channel, and no channels are required.
        for (size_t f = 0; f < s.m_reflFreqs.size() && f < s.m_reflCoeff.size(); ++f) {
            const auto& slots = s.m_reflCoeff[f];
            for (size_t l = 0; l < slots.size(); ++l) {
                if (s.m_reflLevels.empty())
                    os << (fmt.freq % s.m_reflFreqs[f]).str();
                else
                    os << (fmt.freqLevel % s.m_reflFreqs[f] % s.m_reflLevels[l]).str();
                os << tripleText(fmt.triple, slots[l]) << kEol;
            }
        }
    }

    // 14 temperature table
    if (!s.m_tempFreqs.empty() && !s.m_tempTemps.empty() && !s.m_tempLevels.empty() && !s.m_tempCF.empty()) {
        os << kEol;
        title(os, "Temperature Calibration");
        // Prints one row for each combination of the three axes, level changing fastest: 2
        // frequencies, 3 temperatures and 4 levels give 24 rows. The axes set the loop limits, so
        // the table must be filled for all of them.
        for (size_t f = 0; f < s.m_tempFreqs.size(); ++f)
            for (size_t t = 0; t < s.m_tempTemps.size(); ++t)
                for (size_t l = 0; l < s.m_tempLevels.size(); ++l) {
                    os << (fmt.temp % s.m_tempFreqs[f] % s.m_tempTemps[t] % s.m_tempLevels[l]).str();
                    // The channel index comes before the level index in the table, although the
                    // levels form the outer loop here; swapping the two would read the wrong
                    // entries.
                    for (int32_t c = 0; c < s.m_channelNumber; ++c)
                        os << (c ? ", " : "")
                           << pairText(fmt.pair, s.m_tempCF[f][t][static_cast<size_t>(c)][l]);
                    os << kEol;
                }
    }

    // 15 linearity
    if (s.m_linCalPointNumber > 0 && !s.m_lin.empty()) {
        os << kEol;
        title(os, "Linearization");
        os << "Interpolation Polynomial Type:   " << s.m_intPolyType << kEol;
        os << "Interpolation Polynomial Degree: " << s.m_intPolyDegree << kEol;
        os << kEol;
        title(os, "Linearity Calibration Data");
        for (size_t c = 0; c < s.m_lin.size(); ++c) {
            os << kEol << "[Channel " << c << "]" << kEol;
            const LinChannel& ch = s.m_lin[c];
            // A point is printed only if it has a level too. Each row holds the level, the
            // coefficients in braces and then sigma.
            for (size_t p = 0; p < ch.points.size() && p < ch.levels.size(); ++p) {
                os << (fmt.linLevel % ch.levels[p]).str() << "{";
                const auto& co = ch.points[p].coefficients;
                for (size_t k = 0; k < co.size(); ++k)
                    os << (k ? ", " : "") << (fmt.linCoeff % co[k]).str();
                os << "}, " << (fmt.linSigma % ch.points[p].sigma).str() << kEol;
            }
        }
    }

    // 16 S-parameter devices
    os << kEol;
    // Written even if there are no devices, so the correction default and the device count can be
    // found in any report.
    title(os, "S-Parameter Devices");
    os << "S-Par. Correction Default: ";
    hex8(os, s.m_sParaCorrDef);
    os << "H" << kEol;
    os << "Number of S-Par. Devices:  " << s.m_sParaDevices.size() << kEol;
    os << "Default S-Par. Device:     " << s.m_sParaDefaultDevice << kEol;
    if (!s.m_sParaDevices.empty()) {
        os << kEol;
        title(os, "S-Parameter Calibration Data (Frequency, S11, S12, S21, S22)");
        for (size_t i = 0; i < s.m_sParaDevices.size(); ++i) {
            const SParaDevice& d = s.m_sParaDevices[i];
            os << kEol << "[Device " << i << ": \"" << d.mnemonic << "\"]" << kEol;
            os << "Device Flags:      ";
            hex8(os, d.flags);
            os << "H" << kEol;
            os << "Lower Power Limit: " << d.pMin << " W" << kEol;
            os << "Upper Power Limit: " << d.pMax << " W" << kEol;
            os << kEol;
            for (size_t j = 0; j < d.freqs.size() && j < d.points.size(); ++j) {
                os << (fmt.freq % d.freqs[j]).str();
                // The four entries are printed in storage order, which the heading names as S11,
                // S12, S21, S22.
                for (int k = 0; k < 4; ++k)
                    os << (k ? ", " : "") << tripleText(fmt.triple, d.points[j].s[k]);
                os << kEol;
            }
        }
    }
}

// ------------------------------------------------------------ entry points

std::string CTavendra::Visualize() const
{
    try {
        std::ostringstream os;
        Write(os);
        return os.str();
    } catch (const std::bad_alloc&) {
        // Covers running out of memory while creating the string stream or copying its text; the
        // formatter translates its own case to the same error code. No value is returned after
        // this call, so fail must leave by throwing.
        fail(101);
    }
}

void CTavendra::Write(std::ostream& stream) const
{
    // The temporary formatter lives until the end of this statement, which is long enough because
    // it refers only to this set.
    CalibDataPlainTextFormatter(*this).writeTextReport(stream);
}

std::ostream& operator<<(std::ostream& stream, const CTavendra& set)
{
    set.Write(stream);
    return stream;
}

// The integer is scaled back to a fraction before printing, so 536870912 with 0.01 gives
// {0.500000, 0.0100}. The text is formatted separately, which keeps it independent of the stream's
// locale and precision.
std::ostream& operator<<(std::ostream& stream, const Sclr<int32_t, float>& v)
{
    return stream << (classicFormat("{%8.6f, %6.4f}") % CTavendra::ConvertFromFixedPoint(v.first)
                      % static_cast<double>(v.second)).str();
}

std::ostream& operator<<(std::ostream& stream, const Sclr<uint32_t, float>& v)
{
    return stream << (classicFormat("{%8.6f, %6.4f}") % CTavendra::ConvertFromFixedPointU(v.first)
                      % static_cast<double>(v.second)).str();
}

// Both parts are already floating point, so they are widened to double without scaling.
std::ostream& operator<<(std::ostream& stream, const Sclr<float, float>& v)
{
    return stream << (classicFormat("{%8.6f, %6.4f}") % static_cast<double>(v.first)
                      % static_cast<double>(v.second)).str();
}

std::ostream& operator<<(std::ostream& stream, const Cplx<float, float>& v)
{
    return stream << (classicFormat("{% 12.4e, % 12.4e, %6.4f}") % static_cast<double>(v.re)
                      % static_cast<double>(v.im) % static_cast<double>(v.unc)).str();
}
