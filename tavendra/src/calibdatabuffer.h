// Formatter and parser families of the calibration data buffer formats.
#ifndef TAVENDRA_CALIBDATABUFFER_H
#define TAVENDRA_CALIBDATABUFFER_H

#include "buffercursor.h"
#include "tavendra/ctavendra.h"

#include <kvn_common/xmlcheck.h>

#include <boost/format.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>
#include <vector>

class CalibDataBufferCommon {
public:
    virtual ~CalibDataBufferCommon();
};

class CalibDataBufferFormatter : public CalibDataBufferCommon {
public:
    explicit CalibDataBufferFormatter(const CTavendra& set);
    ~CalibDataBufferFormatter() override;

protected:
    void CheckV3Restrictions() const;
    bool HasZeroDefaults() const;
    bool HasDiodeParams() const;
    bool HasModelParams() const;
    bool HasMiscNum() const;
    bool HasNoise() const;
    bool HasDither() const;
    bool HasAbsoData() const;
    bool HasReflData() const;
    bool HasTempData() const;
    bool HasLinData() const;

    // Parameter nodes shared by the V3.1 properties and the V4 misc member:
    // zero offsets, diode and model parameters, miscellaneous numbers, noise
    // and dither, each under its content test. With finiteOnly a number
    // that is not finite fails with 212: the V3.1 reader takes only finite
    // number texts.
    void putParameterNodes(boost::property_tree::ptree& target, bool finiteOnly) const;
    void putCalInfo(boost::property_tree::ptree& node, int kind) const;
    void putSensorId(boost::property_tree::ptree& node) const;

    // Conversions with the set's clip switches. A NaN has no fixed-point
    // form (it would come back as -2): 212, whatever the switches say.
    static void requireFixedPointNumber(double x);
    int32_t fixedOf(double x) const;
    uint32_t ufixedOf(double x) const;
    float floatOf(double x) const;

    const CTavendra& m_set;
    boost::format m_number;   // "%g" in the classic locale
};

class CalibDataBufferParser : public CalibDataBufferCommon {
public:
    explicit CalibDataBufferParser(CTavendra& set);
    ~CalibDataBufferParser() override;

protected:
    CTavendra& m_set;
};

namespace tavendra {
bool hasFuHeader(const char* buffer, uint64_t size);
const uint32_t kFuHeaderSize = 236;
extern const char kMagic[14];
} // namespace tavendra

// ---------------------------------------------------------------- V2

class CalibDataBufferCommonV2 {
public:
    virtual ~CalibDataBufferCommonV2();

protected:
    enum CountWord {
        kSensorName = 0, kStockNumber = 1, kSerialNumber = 2, kCalDate = 3, kCalLab = 9, kCalEng = 15,
        kMisc = 21, kAbsoFreqs = 22, kAbsoLevels = 23, kAbsoTable = 24, kTempFreqs = 25, kTemps = 26,
        kTempLevels = 27, kLin = 28, kSPara = 29, kDataLength = 30, kNumF = 31, kNumL = 32, kNumTF = 33,
        kNumTT = 34, kNumP = 35, kNumS = 36, kNumC = 37, kMnemonic = 38, kExpiry = 39, kCertificate = 40,
        kCountWords = 41
    };
    uint32_t m_counts[kCountWords] = {};
};

class CalibDataBufferFormatterV2 : public CalibDataBufferFormatter, public CalibDataBufferCommonV2 {
public:
    explicit CalibDataBufferFormatterV2(const CTavendra& set);
    ~CalibDataBufferFormatterV2() override;
    uint32_t formatV2Buffer(char* buffer, uint32_t capacity);

private:
    void CheckV2Content() const;
    tavendra::BufferCursor m_cursor;
};

class CalibDataBufferParserV2 : public CalibDataBufferParser, public CalibDataBufferCommonV2 {
public:
    explicit CalibDataBufferParserV2(CTavendra& set);
    ~CalibDataBufferParserV2() override;
    void parseV2Buffer(const char* buffer, uint32_t size);
    static void validateBufferHeader(const char* buffer, uint32_t size);

private:
    tavendra::BufferCursor m_cursor;
};

// ---------------------------------------------------------------- V3

namespace tavendra {
uint32_t crc32Buffer(const char* bytes, uint32_t n);
// Header status: 0 good, 1 too short, 2 magic, 3 version, 4 revision, 5 checksum.
int checkV3Header(const char* buffer, uint32_t size, char minor);
void raiseV3HeaderStatus(int status);
} // namespace tavendra

class CalibDataBufferFormatterV3 : public CalibDataBufferFormatter {
public:
    explicit CalibDataBufferFormatterV3(const CTavendra& set);
    ~CalibDataBufferFormatterV3() override;

protected:
    void beginSection(uint32_t tag);
    void writeV3Header(char minor, uint32_t total);
    uint32_t finish(char minor);   // header and trailer; returns the length
    void writeReflSection();
    void writeSParaSection();
    void writePropertiesSection(bool always);

    boost::property_tree::ptree propertiesCopy;
    boost::property_tree::ptree* propertiesNode;
    tavendra::BufferCursor m_cursor;
    int64_t openSection = -1;
};

class CalibDataBufferFormatterV30 : public CalibDataBufferFormatterV3 {
public:
    explicit CalibDataBufferFormatterV30(const CTavendra& set);
    ~CalibDataBufferFormatterV30() override;
    uint32_t formatV30Buffer(char* buffer, uint32_t capacity);
};

class CalibDataBufferFormatterV31 : public CalibDataBufferFormatterV3 {
public:
    explicit CalibDataBufferFormatterV31(const CTavendra& set);
    ~CalibDataBufferFormatterV31() override;
    uint32_t formatV31Buffer(char* buffer, uint32_t capacity);

private:
    void addV31Nodes();
};

class CalibDataBufferParserV3 : public CalibDataBufferParser {
public:
    explicit CalibDataBufferParserV3(CTavendra& set);
    ~CalibDataBufferParserV3() override;

protected:
    using BufferCursor = tavendra::BufferCursor;
    // Shared payload records (offsets into the buffer, validated counts).
    struct AbsoRecord {
        bool present = false;
        int32_t F = 0, C = 0;
        uint32_t offset = 0;
    };
    struct ReflRecord {
        bool present = false;
        int32_t F = 0, L = 0;
        uint32_t offset = 0;
    };
    struct TempRecord {
        bool present = false;
        int32_t F = 0, T = 0, L = 0, C = 0;
        uint32_t offset = 0;
    };
    struct LinRecord {
        bool present = false;
        int32_t type = 0, D = 0, P = 0, C = 0;
        uint32_t offset = 0;
    };
    struct SParaDeviceRecord {
        uint32_t flags = 0;
        float pMin = 0, pMax = 0;
        int32_t M = 0;
        uint32_t data = 0;   // first frequency
        std::string mnemonic;
    };
    struct SParaRecord {
        bool present = false;
        uint32_t corrDef = 0;
        int32_t defaultDevice = 0;
        std::vector<SParaDeviceRecord> devices;
    };
    struct PropertiesRecord {
        bool present = false;
        std::string text;
    };

    static void parseAbso(BufferCursor& c, AbsoRecord& r);
    static void parseRefl(BufferCursor& c, ReflRecord& r);
    static void parseTemp(BufferCursor& c, TempRecord& r);
    static void parseLin(BufferCursor& c, LinRecord& r);
    static void parseSPara(BufferCursor& c, SParaRecord& r);
    static void parseProperties(BufferCursor& c, PropertiesRecord& r);
    // Rev 3.0 keeps levels, correction factors and coefficients in fixed
    // point; rev 3.1 keeps every number of these sections as a float.
    enum class Numbers { FixedPoint, Float };
    void fillAbso(const char* buffer, const AbsoRecord& r, Numbers n);
    void fillRefl(const char* buffer, const ReflRecord& r);
    void fillTemp(const char* buffer, const TempRecord& r, Numbers n);
    void fillLin(const char* buffer, const LinRecord& r, Numbers n);
    void fillSPara(const char* buffer, const SParaRecord& r);
    kvn::XmlFault fillProperties(const PropertiesRecord& r);
};



class CalibDataBufferParserV30 : public CalibDataBufferParserV3 {
public:
    explicit CalibDataBufferParserV30(CTavendra& set);
    ~CalibDataBufferParserV30() override;
    void parseV30Buffer(const char* buffer, uint32_t size);

private:

    void walk(const char* buffer, uint32_t size);
    void fill(const char* buffer, uint32_t size);

    struct Strings {
        bool present = false;
        std::vector<std::string> s;
    };
    struct Counted {
        bool present = false;
        int32_t C = 0;
        uint32_t offset = 0;
    };
    Strings m_sensorId, m_calInfo, m_calInfoExt;
    struct { bool present = false; int32_t N = 0, C = 0; uint32_t offset = 0; } m_zero;
    Counted m_diode, m_model, m_dither;
    struct { bool present = false; uint32_t offset = 0; } m_misc, m_noise;
    AbsoRecord m_abso;
    ReflRecord m_refl;
    TempRecord m_temp;
    LinRecord m_lin;
    SParaRecord m_spara;
    PropertiesRecord m_props;
};


class CalibDataBufferParserV31 : public CalibDataBufferParserV3 {
public:
    explicit CalibDataBufferParserV31(CTavendra& set);
    ~CalibDataBufferParserV31() override;
    void parseV31Buffer(const char* buffer, uint32_t size);

private:
    void walk(const char* buffer, uint32_t size);
    void fill(const char* buffer);
    void takeV31Nodes();

    AbsoRecord m_abso;
    ReflRecord m_refl;
    TempRecord m_temp;
    LinRecord m_lin;
    SParaRecord m_spara;
    PropertiesRecord m_props;
};

#endif
