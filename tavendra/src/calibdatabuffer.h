// Formatter and parser families of the calibration data buffer formats.
#ifndef TAVENDRA_CALIBDATABUFFER_H
#define TAVENDRA_CALIBDATABUFFER_H

#include "buffercursor.h"
#include "tavendra/ctavendra.h"

#include <kvn_common/xmlcheck.h>

#include <kvn_common/propertytree.h>

#include <boost/format.hpp>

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
    void putParameterNodes(kvn::PropertyTree& target, bool finiteOnly) const;
    // A new "cal_info" child of node with the texts of that kind.
    void putCalInfo(kvn::PropertyTree& node, int kind) const;
    // The kind's date, lab and engineer, those that are set, into node.
    void putCalInfoTexts(kvn::PropertyTree& node, int kind) const;
    void putSensorId(kvn::PropertyTree& node) const;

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
// Rev 3.0 keeps levels, correction factors and coefficients in fixed
// point; rev 3.1 keeps every number of these sections as a float.
enum class V3Numbers { FixedPoint, Float };
} // namespace tavendra

class CalibDataBufferFormatterV3 : public CalibDataBufferFormatter {
public:
    explicit CalibDataBufferFormatterV3(const CTavendra& set);
    ~CalibDataBufferFormatterV3() override;

protected:
    void beginSection(uint32_t tag);
    void writeV3Header(char minor, uint32_t total);
    uint32_t finish(char minor);   // header and trailer; returns the length
    using Numbers = tavendra::V3Numbers;
    // What the versions write differently from the absolute table on.
    struct Tables {
        char minor;
        Numbers numbers;
        uint32_t absoTag, tempTag, linTag;
        bool alwaysProperties;
    };
    void startBuffer(char* buffer, uint32_t capacity);
    // The tables, the S-parameter devices and the properties; then the
    // header and the checksum. Returns the length.
    uint32_t writeTablesAndFinish(const Tables& t);
    void putNumber(double v, Numbers n);
    void putFactor(const CTavendra::ValuePair& p, Numbers n, bool unsignedFactor);
    void writeAbsoSection(uint32_t tag, Numbers n);
    void writeReflSection();
    void writeTempSection(uint32_t tag, Numbers n);
    void writeLinSection(uint32_t tag, Numbers n);
    void writeSParaSection();
    void writePropertiesSection(bool always);

    kvn::PropertyTree propertiesCopy;
    kvn::PropertyTree* propertiesNode;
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

    // What sets the versions apart is data: the sections a version reads
    // (tag to payload, tags ascending), how it keeps the numbers of its
    // tables, and the steps that fill the set, in their order.
    using Numbers = tavendra::V3Numbers;
    enum class Section {
        SensorId, CalInfo, CalInfoExt, ZeroOffs, DiodePar, MiscNum, Abso, Refl, Temp, Lin, SPara, Noise, Dither,
        ModelPar, Properties
    };
    enum class FillStep { Identity, Channels, Parameters, Tables, PropertiesOrWarning, PropertiesOrFail, PropertyNodes };
    struct SectionTag {
        uint32_t tag;
        Section section;
    };
    struct Version {
        char minor;      // header byte 15
        bool fuHeader;   // the buffer may start with the "fuhdr_01" prefix
        Numbers numbers;
        const SectionTag* sections;
        size_t sectionCount;
        const FillStep* steps;
        size_t stepCount;
    };

protected:
    void parseV3Buffer(const char* buffer, uint32_t size, const Version& v);

private:
    using BufferCursor = tavendra::BufferCursor;
    // Payload records (offsets into the buffer, validated counts); a section
    // the buffer does not hold leaves its record absent. Each reads its own
    // payload, so that the walk reaches it through the version's table.
    struct Payload {
        virtual void read(BufferCursor& c) = 0;
        bool present = false;

    protected:
        ~Payload() = default;
    };
    struct Strings : Payload {
        explicit Strings(int n) : count(n) {}
        void read(BufferCursor& c) override;
        int count;
        std::vector<std::string> s;
    };
    struct Counted : Payload {
        Counted(uint64_t perChannel, uint64_t after) : unit(perChannel), trailer(after) {}
        void read(BufferCursor& c) override;
        uint64_t unit, trailer;   // bytes per channel, bytes after the channels
        int32_t C = 0;
        uint32_t offset = 0;
    };
    struct Fixed : Payload {
        explicit Fixed(uint64_t n) : bytes(n) {}
        void read(BufferCursor& c) override;
        uint64_t bytes;
        uint32_t offset = 0;
    };
    struct ZeroRecord : Payload {
        void read(BufferCursor& c) override;
        int32_t N = 0, C = 0;
        uint32_t offset = 0;
    };
    struct AbsoRecord : Payload {
        void read(BufferCursor& c) override;
        int32_t F = 0, C = 0;
        uint32_t offset = 0;
    };
    struct ReflRecord : Payload {
        void read(BufferCursor& c) override;
        int32_t F = 0, L = 0;
        uint32_t offset = 0;
    };
    struct TempRecord : Payload {
        void read(BufferCursor& c) override;
        int32_t F = 0, T = 0, L = 0, C = 0;
        uint32_t offset = 0;
    };
    struct LinRecord : Payload {
        void read(BufferCursor& c) override;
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
    struct SParaRecord : Payload {
        void read(BufferCursor& c) override;
        uint32_t corrDef = 0;
        int32_t defaultDevice = 0;
        std::vector<SParaDeviceRecord> devices;
    };
    struct PropertiesRecord : Payload {
        void read(BufferCursor& c) override;
        std::string text;
    };

    void walk(const char* buffer, uint32_t size, const Version& v);

    void fill(FillStep step, const char* buffer, const Version& v);
    void fillIdentity();
    void fillParameters(const char* buffer);
    void fillTables(const char* buffer, Numbers n);
    void fillAbso(const char* buffer, const AbsoRecord& r, Numbers n);
    void fillRefl(const char* buffer, const ReflRecord& r);
    void fillTemp(const char* buffer, const TempRecord& r, Numbers n);
    void fillLin(const char* buffer, const LinRecord& r, Numbers n);
    void fillSPara(const char* buffer, const SParaRecord& r);
    kvn::XmlFault fillProperties(const PropertiesRecord& r);
    // Rev 3.1 keeps the records it has no section for as nodes of the
    // properties: read them into the set and take them out of the tree.
    void takeV31Nodes();

    Strings m_sensorId{3}, m_calInfo{18}, m_calInfoExt{2};
    ZeroRecord m_zero;
    Counted m_diode{32, 0}, m_model{20, 12}, m_dither{4, 0};
    Fixed m_misc{20}, m_noise{8};
    AbsoRecord m_abso;
    ReflRecord m_refl;
    TempRecord m_temp;
    LinRecord m_lin;
    SParaRecord m_spara;
    PropertiesRecord m_props;
    // The records in the order of `Section`.
    Payload* const m_payloads[15];
};

class CalibDataBufferParserV30 : public CalibDataBufferParserV3 {
public:
    explicit CalibDataBufferParserV30(CTavendra& set);
    ~CalibDataBufferParserV30() override;
    void parseV30Buffer(const char* buffer, uint32_t size);
};

class CalibDataBufferParserV31 : public CalibDataBufferParserV3 {
public:
    explicit CalibDataBufferParserV31(CTavendra& set);
    ~CalibDataBufferParserV31() override;
    void parseV31Buffer(const char* buffer, uint32_t size);
};

#endif
