// One sensor calibration data set in memory.
#ifndef TAVENDRA_CTAVENDRA_H
#define TAVENDRA_CTAVENDRA_H

#include "tavendra/tavendra_export.h"
#include "tavendra/tavendra_types.h"
#include "kvn_common/ferrolyn_error.h"
#include "kvn_common/measurement.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavendra { struct PropertyStore; }

// Keeps one calibration set as axis vectors, value tables and parameter records. A set is filled
// through the setters, with the table sizing calls before the indexed ones, or by a ParseBuffer
// method; the FormatBuffer methods, ExportSPara, Visualize and Write are const and only read it.
// Several getters return references, so keep none of them across a call that resizes, reparses or
// destroys the set. Failures are thrown as FerrolynDLLError, and the static Last... methods give
// the cause as text for the calling thread.
class TAVENDRA_API CTavendra {
public:
    using ValuePair = TavendraValuePair;
    using ValueTriple = TavendraValueTriple;
    using PropertyList = std::vector<std::pair<std::string, std::string>>;

    // These constants are declared without a value, so code outside the library cannot use them as
    // array bounds or case labels; the values arrive at link time.
    static const char latestTVDVersion;
    static const char latestTVDRevision;
    static const int32_t maxInfoStringLength;
    static const int32_t maxMnemonicLength;

    static const int32_t sParaCorr_activeAfterReset;
    static const int32_t sParaCorr_stateLocked;
    static const int32_t sParaCorr_deviceLocked;
    static const int32_t sParaCorr_useFactoryFlags;
    static const int32_t sParaDev_writeProtected;

    CTavendra();
    // Has to be written out because m_properties is a unique_ptr and cannot be copied member by
    // member. Declaring the copy members also suppresses the implicit moves, so std::move on a set
    // still calls this constructor; takeContentsOf is the transfer for use inside the class.
    CTavendra(const CTavendra& other);
    // Must be defined where PropertyStore is a complete type, since unique_ptr deletes it there.
    // An inline destructor in this header would see only the forward declaration.
    virtual ~CTavendra();
    CTavendra& operator=(const CTavendra& other);
    void Reinitialize();

    // Identity and calibration information (stored cut to 63 bytes).
    const std::string& GetSensorName() const { return m_sensorName; }
    // A value can be refused as well as cut; LastSetterRefusal then names the field and the cause.
    void SetSensorName(const std::string& s);
    const std::string& GetStockNumber() const { return m_stockNumber; }
    void SetStockNumber(const std::string& s);
    const std::string& GetAttribute() const { return m_attribute; }
    void SetAttribute(const std::string& s);
    const std::string& GetSerialNumber() const { return m_serialNumber; }
    void SetSerialNumber(const std::string& s);
    const std::string& GetSerialNumberInternal() const { return m_serialNumberInternal; }
    void SetSerialNumberInternal(const std::string& s);
    const std::string& GetExpiryDate() const { return m_expiryDate; }
    void SetExpiryDate(const std::string& s);
    const std::string& GetCertificateNo() const { return m_certificateNo; }
    void SetCertificateNo(const std::string& s);
    // The kind is matched by identity, so pass the address of one of the library's own
    // descriptors, such as &tavendra::kAbs. A copy with equal contents has another address.
    const std::string& GetCalDate(const CMeasurement* kind) const;
    void SetCalDate(const CMeasurement* kind, const std::string& s);
    const std::string& GetCalLab(const CMeasurement* kind) const;
    void SetCalLab(const CMeasurement* kind, const std::string& s);
    const std::string& GetCalEng(const CMeasurement* kind) const;
    void SetCalEng(const CMeasurement* kind, const std::string& s);

    // Parameter records.
    int32_t GetChannelNumber() const { return m_channelNumber; }
    void SetChannelNumber(int32_t n);
    const DiodeParam& GetDiodeParam(int32_t ch) const;
    void SetDiodeParam(int32_t ch, const DiodeParam& p);
    const PerChannelModelParam& GetPerChannelModelParam(int32_t ch) const;
    void SetPerChannelModelParam(int32_t ch, const PerChannelModelParam& p);
    const GlobalModelParam& GetGlobalModelParam() const;
    void SetGlobalModelParam(const GlobalModelParam& p);
    const MiscNum& GetMiscNum() const { return m_miscNum; }
    // Replaces the whole record without a check, so to change one field, read the record with
    // GetMiscNum, edit it and store it back. Its a_dither is a fixed-point word, whereas
    // SetDitherParam takes a double.
    void SetMiscNum(const MiscNum& m) { m_miscNum = m; }
    const Noise& GetNoise() const { return m_noise; }
    void SetNoise(const Noise& n) { m_noise = n; }
    float GetTempOffset() const { return m_tempOffset; }
    void SetTempOffset(float t) { m_tempOffset = t; }
    double GetDitherParam(int32_t ch) const;
    void SetDitherParam(int32_t ch, double v);
    bool IsChannelDependentDitherImplemented() const { return m_channelDependentDither; }
    // Sets the flag alone; the per-channel values in m_ditherParams stay as they are and are set
    // with SetDitherParam.
    void SetChannelDependentDitherImplemented(bool on) { m_channelDependentDither = on; }
    int32_t GetIntPolyType() const { return m_intPolyType; }
    // Any number is stored, but scale objects exist for types 1 to 12 only. For the initial 0, as
    // for 13, tavendra::intPolyTransform returns null, so test its result before use.
    void SetIntPolyType(int32_t t) { m_intPolyType = t; }
    int32_t GetIntPolyDegree() const { return m_intPolyDegree; }
    void SetIntPolyDegree(int32_t d);
    bool GetClipInsteadOfFailForFixedPointConversions() const { return m_clipInsteadOfFailForFixedPointConversions; }
    // Both clip settings belong to the set, but the ConvertTo functions are static and cannot read
    // them; the caller passes the choice as their clip argument.
    void SetClipInsteadOfFailForFixedPointConversions(bool on) { m_clipInsteadOfFailForFixedPointConversions = on; }
    bool GetClipInsteadOfFailForFloatingPointConversions() const { return m_clipInsteadOfFailForFloatingPointConversions; }
    void SetClipInsteadOfFailForFloatingPointConversions(bool on) { m_clipInsteadOfFailForFloatingPointConversions = on; }

    // Table sizing.
    void SetAbsoCalPointNumber(int32_t nFreq, int32_t nLevel);
    void SetReflCalPointNumber(int32_t nFreq, int32_t nLevel);
    // The sizes are given as frequency, temperature, level. GetTempCF and SetTempCF put the
    // channel between temperature and level, so the two argument orders do not line up.
    void SetTempCalPointNumber(int32_t nFreq, int32_t nTemp, int32_t nLevel);
    void SetZeroDefaultConfigNumber(int32_t n);
    void SetLinCalPointNumber(int32_t n);
    int32_t GetAbsoFreqNumber() const;
    int32_t GetAbsoLevelNumber() const;
    int32_t GetReflFreqNumber() const;
    int32_t GetReflLevelNumber() const;
    int32_t GetTempFreqNumber() const;
    int32_t GetTempTempNumber() const;
    int32_t GetTempLevelNumber() const;
    int32_t GetZeroDefaultConfigNumber() const;
    // One count serves all channels, although each channel has its own levels and points.
    int32_t GetLinCalPointNumber() const { return m_linCalPointNumber; }

    // Axis values.
    double GetAbsoFreq(int32_t i) const;
    void SetAbsoFreq(int32_t i, double v);
    double GetAbsoLevel(int32_t i) const;
    void SetAbsoLevel(int32_t i, double v);
    double GetReflFreq(int32_t i) const;
    void SetReflFreq(int32_t i, double v);
    double GetReflLevel(int32_t i) const;
    void SetReflLevel(int32_t i, double v);
    double GetTempFreq(int32_t i) const;
    void SetTempFreq(int32_t i, double v);
    double GetTempTemp(int32_t i) const;
    void SetTempTemp(int32_t i, double v);
    double GetTempLevel(int32_t i) const;
    void SetTempLevel(int32_t i, double v);
    // Linearity levels belong to a channel, hence the ch argument; the absolute, reflection and
    // temperature axes are each a single vector shared by all channels.
    double GetLinLevel(int32_t ch, int32_t p) const;
    void SetLinLevel(int32_t ch, int32_t p, double v);
    double GetLinSigma(int32_t ch, int32_t p) const;
    void SetLinSigma(int32_t ch, int32_t p, double v);
    double GetLinCoeff(int32_t ch, int32_t p, int32_t c) const;
    void SetLinCoeff(int32_t ch, int32_t p, int32_t c, double v);

    // Table values.
    const ValuePair& GetAbsoCF(int32_t f, int32_t l, int32_t ch) const;
    void SetAbsoCF(int32_t f, int32_t l, int32_t ch, const ValuePair& v);
    // The reflection table has no channel index, and its entries have three elements where the
    // other tables have two.
    const ValueTriple& GetReflCoeff(int32_t f, int32_t l) const;
    void SetReflCoeff(int32_t f, int32_t l, const ValueTriple& v);
    // Here the channel comes before the level, while GetAbsoCF takes the level before the channel.
    // All the indices are int32_t, so the compiler accepts swapped arguments without a word.
    const ValuePair& GetTempCF(int32_t f, int32_t t, int32_t ch, int32_t l) const;
    void SetTempCF(int32_t f, int32_t t, int32_t ch, int32_t l, const ValuePair& v);
    const ValuePair& GetZeroDefault(int32_t cfg, int32_t ch) const;
    void SetZeroDefault(int32_t cfg, int32_t ch, const ValuePair& v);

    // Axis look-ups: index of the last value <= x, -1 when none.
    int32_t GetAbsoFreqIndex(double f) const;
    // On an axis of 1, 2, 4 the value 3 gives index 1, 2 also gives 1, 9 gives 2 and 0.5 gives -1.
    // Test for -1 before using the result as an index, and note that the last index has no upper
    // neighbour to interpolate with.
    int32_t GetAbsoLevelIndex(double level) const;
    int32_t GetReflFreqIndex(double f) const;
    int32_t GetReflLevelIndex(double level) const;
    int32_t GetLinLevelIndex(int32_t ch, double level) const;

    // Index checks (throw 105) and the axis order check (109/110/111).
    void CheckChannelRange(int32_t ch) const;
    void CheckConfigRange(int32_t cfg) const;
    void CheckAbsoFrequencyIndexRange(int32_t f) const;
    void CheckAbsoLevelIndexRange(int32_t l) const;
    void CheckAbsoIndexRange(int32_t f, int32_t l) const;
    void CheckAbsoIndexRange(int32_t f, int32_t l, int32_t ch) const;
    void CheckReflFrequencyIndexRange(int32_t f) const;
    void CheckReflLevelIndexRange(int32_t l) const;
    void CheckReflIndexRange(int32_t f, int32_t l) const;
    void CheckTempFreqIndexRange(int32_t f) const;
    void CheckTempTempIndexRange(int32_t t) const;
    void CheckTempLevelIndexRange(int32_t l) const;
    // Takes its indices in the order of GetTempCF, with the channel third.
    void CheckTempIndexRange(int32_t f, int32_t t, int32_t ch, int32_t l) const;
    void CheckLinIndexRange(int32_t p) const;
    void CheckLinIndexRange(int32_t p, int32_t c) const;
    // The order can be judged only once the whole axis is set, because the setters change one
    // value at a time. Writing 5, 6, 7 over 1, 2, 3 passes through 5, 2, 3. The index look-ups
    // depend on an ordered axis.
    void CheckMonotonicity() const;

    // Value conversions.
    static int32_t ConvertToFixedPoint(double x, bool clip);
    static uint32_t ConvertToFixedPointU(double x, bool clip);
    static float ConvertToFloat(double x, bool clip);
    static ZeroOffset ConvertToZeroOffset(const ValuePair& v, bool clip);
    // Two clip flags are needed because the result mixes an integer word with a float.
    // ConvertToZeroOffset yields two integers and ConvertToFKAtt two floats, so one flag is enough
    // for them.
    static Sclr<int32_t, float> ConvertToKAtt(const ValuePair& v, const std::pair<bool, bool>& clip);
    static Sclr<uint32_t, float> ConvertToUKAtt(const ValuePair& v, const std::pair<bool, bool>& clip);
    static Sclr<float, float> ConvertToFKAtt(const ValuePair& v, bool clip);
    static Cplx<float, float> ConvertToComplexFloat(const ValueTriple& v, bool clip);
    // The way back takes no clip flag: a double represents every int32_t, uint32_t and float value
    // exactly, so there is no range to exceed.
    static double ConvertFromFixedPoint(int32_t n);
    static double ConvertFromFixedPointU(uint32_t n);
    static ValuePair ConvertFromZeroOffset(const ZeroOffset& z);
    static ValuePair ConvertFromKAtt(const Sclr<int32_t, float>& s);
    static ValuePair ConvertFromUKAtt(const Sclr<uint32_t, float>& s);
    static ValuePair ConvertFromFKAtt(const Sclr<float, float>& s);
    static ValueTriple ConvertFromComplexFloat(const Cplx<float, float>& c);

    // S-parameter devices.
    int32_t GetSParaDeviceNumber() const;
    void SetSParaDeviceNumber(int32_t n);
    int32_t GetSParaDefaultDevice() const { return m_sParaDefaultDevice; }
    // The index is stored without being compared with the device list, so the caller has to see
    // that it names an existing device.
    void SetSParaDefaultDevice(int32_t dev) { m_sParaDefaultDevice = dev; }
    int32_t GetSParaCorrDef() const { return m_sParaCorrDef; }
    // Overwrites the whole word. To change one flag, combine it with the result of
    // GetSParaCorrDef, or the other bits are lost.
    void SetSParaCorrDef(int32_t word) { m_sParaCorrDef = word; }
    int32_t GetSParaDeviceFlags(int32_t dev) const;
    void SetSParaDeviceFlags(int32_t dev, int32_t flags);
    double GetSParaMinPower(int32_t dev) const;
    void SetSParaMinPower(int32_t dev, double w);
    double GetSParaMaxPower(int32_t dev) const;
    void SetSParaMaxPower(int32_t dev, double w);
    const std::string& GetSPDMnemonic(int32_t dev) const;
    void SetSPDMnemonic(int32_t dev, const std::string& s);
    int32_t GetSParaFreqNumber(int32_t dev) const;
    void SetSParaFreqNumber(int32_t dev, int32_t n);
    double GetSParaFreq(int32_t dev, int32_t i) const;
    void SetSParaFreq(int32_t dev, int32_t i, double f);
    const ValueTriple& GetSParaValue(int32_t dev, int32_t i, const SParaType<1>* kind) const;
    // The kind selects one of the four values stored for the frequency point; pass the address of
    // tavendra::kS11, kS12, kS21 or kS22.
    void SetSParaValue(int32_t dev, int32_t i, const SParaType<1>* kind, const ValueTriple& v);
    int32_t GetSParaFreqIndex(int32_t dev, double f) const;
    // Inserting, swapping or deleting changes which device an index stands for, so look up again
    // any device index kept from before the call.
    void InsertSParaDeviceBefore(int32_t dev);
    void SwapSParaDevices(int32_t a, int32_t b);
    void DeleteSParaDevice(int32_t dev);
    // Frequencies and S-parameter values sit in two parallel vectors of the device, so a point has
    // to be added to or removed from both.
    void InsertSParaFreqBefore(int32_t dev, int32_t i);
    void DeleteSParaFreq(int32_t dev, int32_t i);
    void CheckSParaIndexRange(int32_t dev) const;
    void CheckSParaIndexRange(int32_t dev, int32_t i) const;
    void CheckSParaIndexRange(int32_t dev, int32_t i, const SParaType<1>* kind) const;

    // S-parameter devices as an XML document (107 on any XML failure).
    void ExportSPara(std::ostream& stream) const;
    // After a refusal, read LastXmlRefusal on the same thread before another XML document is read,
    // as it speaks of the last one only.
    void ImportSPara(std::istream& stream);
    // Why the last XML document read on this thread (an S-parameter
    // document, a V3 properties text) was refused: a text naming the
    // cause, empty when it was read. A V3.1 text that reads but does not
    // hold the set's records (113) names what it lacks.
    static const char* LastXmlRefusal();
    // What the last buffer parse on this thread left out of the set and
    // why (a V3.0 properties text that does not read), empty when the set
    // holds all the buffer held. A load from a file puts first what it did
    // before it read: "The save of '<file>' was cut; its previous content
    // was put back." (or, refused with 1, where that content is kept).
    static const char* LastLoadWarning();
    // Why the last text setter on this thread (identity, calibration
    // information, mnemonic, property) refused its value: the field and the
    // cause, "Sensor name refused: ...". Empty when it took the value.
    static const char* LastSetterRefusal();
    // Why the last store to a file on this thread (a set, a report) was
    // refused with 2: "<file> cannot be written: <cause>"; empty when it
    // stored.
    static const char* LastStoreRefusal();

    // Free properties under dotted paths.
    PropertyList GetPropertiesFlattened() const;
    std::string GetPropertyValue(const std::string& path) const;
    // The value can be refused; LastSetterRefusal covers properties too.
    void SetPropertyValue(const std::string& path, const std::string& value);
    void DeleteProperties();

    // Buffer formats (V2, V3.0, V3.1; V4 is written only). The V4 archive's
    // MD5 lists need libcrypto, opened on the first write: when it cannot
    // be, the write fails with 108.
    void FormatBuffer_2_x(std::string& buffer) const;
    unsigned int FormatBuffer_2_x(char* buffer, unsigned int capacity) const;
    void FormatBuffer_3_0(std::string& buffer) const;
    unsigned int FormatBuffer_3_0(char* buffer, unsigned int capacity) const;
    void FormatBuffer_3_1(std::string& buffer) const;
    unsigned int FormatBuffer_3_1(char* buffer, unsigned int capacity) const;
    void FormatBuffer_4_0(std::string& buffer) const;
    unsigned int FormatBuffer_4_0(char* buffer, unsigned int capacity) const;
    // The set changes only if the whole buffer parses. The V3 fuzz target relies on this: it
    // compares Visualize before and after a refused parse and traps on a difference.
    void ParseBuffer_3_1(const std::string& buffer);
    void ParseBuffer_3_1(const char* buffer, unsigned int size);
    void ParseBuffer_2_x(const std::string& buffer);
    void ParseBuffer_2_x(const char* buffer, unsigned int size);
    void ParseBuffer_3_0(const std::string& buffer);
    void ParseBuffer_3_0(const char* buffer, unsigned int size);
    static bool HasFuHeader(const std::string& buffer);
    static bool HasFuHeader(const char* buffer, unsigned int size);
    // Reports a bad buffer by throwing, unlike HasFuHeader, which answers with a bool. Both are
    // static, so a buffer can be examined before there is a set to load it into.
    static void ValidateBuffer(const std::string& buffer);
    static void ValidateBuffer(const char* buffer, unsigned int size);

    // Plain-text report (CR LF line ends).
    std::string Visualize() const;
    void Write(std::ostream& stream) const;

private:
    // Takes every member of the other set; the other keeps this one's.
    void takeContentsOf(CTavendra& other) noexcept;
    // Parses into a fresh set and takes it only when the whole parse
    // succeeded: a refused buffer leaves the caller's set as it was.
    template <typename Parse>
    void parseStaged(Parse&& parse);

    // These classes can reach the members directly, past the setters and their checks, so they
    // have to keep table sizes and flags consistent themselves. When a member is added, go through
    // them as well as the copy operations and takeContentsOf.
    friend class CalibDataPlainTextFormatter;
    friend class CalibDataBufferFormatter;
    friend class CalibDataBufferParser;
    friend class CalibDataBufferFormatterV2;
    friend class CalibDataBufferParserV2;
    friend class CalibDataBufferFormatterV3;
    friend class CalibDataBufferFormatterV30;
    friend class CalibDataBufferFormatterV31;
    friend class CalibDataBufferParserV3;
    friend class CalibDataBufferParserV30;
    friend class CalibDataBufferParserV31;
    friend class CalibDataBufferFormatterV4;
    friend class SParameterExporter;
    friend class SParameterImporter;
    friend class CTavendraUtil;

    // The const overload serves reading and the other one writing; both select the record by the
    // identity of the kind.
    const CalInfo& calInfoOf(const CMeasurement* kind) const;
    CalInfo& calInfoOf(const CMeasurement* kind);
    void updateDiodeParamsSet();

    bool m_clipInsteadOfFailForFixedPointConversions = false;
    bool m_clipInsteadOfFailForFloatingPointConversions = false;
    // Has no public getter or setter, so only members and the friend classes can use it.
    std::string m_sourceVersion;
    std::string m_sensorName;
    std::string m_stockNumber;
    std::string m_attribute;
    std::string m_serialNumber;
    std::string m_serialNumberInternal;
    std::vector<CalInfo> m_calInfo;
    std::string m_expiryDate;
    std::string m_certificateNo;
    std::vector<std::vector<ValuePair>> m_zeroDefaults;
    std::vector<DiodeParam> m_diodeParams;
    // Kept apart from the records, so code that writes m_diodeParams directly must also bring this
    // flag up to date.
    bool m_diodeParamsSet = false;
    std::vector<PerChannelModelParam> m_perChannelModelParams;
    GlobalModelParam m_globalModelParam;
    bool m_modelParamsSet = false;
    MiscNum m_miscNum;
    Noise m_noise;
    std::vector<double> m_ditherParams;
    bool m_channelDependentDither = false;
    // Has no initialiser here, and neither do the fields of m_globalModelParam, m_miscNum and
    // m_noise. Each constructor must give them values before they are read.
    float m_tempOffset;
    int32_t m_channelNumber = 0;
    std::vector<double> m_absoFreqs;
    std::vector<double> m_absoLevels;
    // The same indices address the axes and this table, so its sizes must agree with m_absoFreqs,
    // m_absoLevels and the channel number. The reflection and temperature tables are tied to their
    // axes in the same way.
    std::vector<std::vector<std::vector<ValuePair>>> m_absoCF;
    std::vector<double> m_reflFreqs;
    std::vector<double> m_reflLevels;
    std::vector<std::vector<ValueTriple>> m_reflCoeff;
    std::vector<double> m_tempFreqs;
    std::vector<double> m_tempTemps;
    std::vector<double> m_tempLevels;
    std::vector<std::vector<std::vector<std::vector<ValuePair>>>> m_tempCF;
    int32_t m_intPolyType = 0;
    int32_t m_intPolyDegree = 0;
    // Stored separately from the vectors in m_lin, so a resize has to change both.
    int32_t m_linCalPointNumber = 0;
    std::vector<LinChannel> m_lin;
    int32_t m_sParaCorrDef = 0;
    int32_t m_sParaDefaultDevice = 0;
    std::vector<SParaDevice> m_sParaDevices;
    // Only the forward declaration is needed for a pointer, which keeps the property tree's layout
    // out of this header.
    std::unique_ptr<tavendra::PropertyStore> m_properties;
};

TAVENDRA_API std::ostream& operator<<(std::ostream& stream, const CTavendra& set);
// One overload for each Sclr form in use. These are not templates, so a further element type needs
// an overload of its own.
TAVENDRA_API std::ostream& operator<<(std::ostream& stream, const Sclr<int32_t, float>& v);
TAVENDRA_API std::ostream& operator<<(std::ostream& stream, const Sclr<uint32_t, float>& v);
TAVENDRA_API std::ostream& operator<<(std::ostream& stream, const Sclr<float, float>& v);
TAVENDRA_API std::ostream& operator<<(std::ostream& stream, const Cplx<float, float>& v);

#endif
