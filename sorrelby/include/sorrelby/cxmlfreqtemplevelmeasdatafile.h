// Frequency-temperature-level response file: reference values, the lists of
// calibration frequencies, temperatures and levels, and a grid of cells
// (frequency slice, temperature slice, channel) holding calibration points.
#ifndef SORRELBY_CXMLFREQTEMPLEVELMEASDATAFILE_H
#define SORRELBY_CXMLFREQTEMPLEVELMEASDATAFILE_H

#include "sorrelby/cxmlmeasdatafile.h"

class SORRELBY_API CXMLFreqTempLevelMeasDataFile : public CXMLMeasDataFile
{
public:
    struct CalPoint {
        double power;
        double level;
        double unc;
        double temp;   // NaN when the file holds none
    };

    static const std::string xmlTagRefValues;
    static const std::string xmlTagFreq;
    static const std::string xmlTagTemp;
    static const std::string xmlTagLevel;
    static const std::string xmlTagPower;
    static const std::string xmlTagUnc;
    static const std::string xmlTagCalFreqs;
    static const std::string xmlTagCalTemps;
    static const std::string xmlTagCalLevels;
    static const std::string xmlTagFreqSlices;
    static const std::string xmlTagFreqSlice;
    static const std::string xmlTagTempSlice;
    static const std::string xmlTagChannel;
    static const std::string xmlTagCalPoint;

    CXMLFreqTempLevelMeasDataFile();
    CXMLFreqTempLevelMeasDataFile(const CXMLFreqTempLevelMeasDataFile& other);
    CXMLFreqTempLevelMeasDataFile& operator=(const CXMLFreqTempLevelMeasDataFile& other);
    ~CXMLFreqTempLevelMeasDataFile() override;

    const CMeasurement* GetMeasurementType() const override;

    void CreateFromScratch();
    // {303, null} for a file of another type; the held document stays.
    void LoadFromFile(const char* path);

    void SetRefFreq(double value);
    void SetRefTemp(double value);
    double GetRefFreq() const;
    double GetRefTemp() const;

    void AppendCalFreq(double value);
    void AppendCalFreqVector(const std::vector<double>& values);
    void ReplaceCalFreqVector(const std::vector<double>& values);
    std::vector<double> GetCalFreqs() const;
    void AppendCalTemp(double value);
    void AppendCalTempVector(const std::vector<double>& values);
    void ReplaceCalTempVector(const std::vector<double>& values);
    std::vector<double> GetCalTemps() const;
    void AppendCalLevel(double value);
    void AppendCalLevelVector(const std::vector<double>& values);
    void ReplaceCalLevelVector(const std::vector<double>& values);
    std::vector<double> GetCalLevels() const;

    // Reshapes the grid; cells inside the new bounds keep their content.
    void SetSliceDimension(int32_t freqCount, int32_t tempCount, int32_t channelCount);
    int32_t GetFreqSliceCount() const;
    int32_t GetTempSliceCount(int32_t f) const;
    int32_t GetChannelCount(int32_t f, int32_t t) const;

    void SetDUTTemp(int32_t f, int32_t t, int32_t c, double value);
    double GetDUTTemp(int32_t f, int32_t t, int32_t c) const;
    void AppendCalPoint(int32_t f, int32_t t, int32_t c, const CalPoint& point);
    void AppendCalPointVector(int32_t f, int32_t t, int32_t c, const std::vector<CalPoint>& points);
    void ReplaceCalPointVector(int32_t f, int32_t t, int32_t c, const std::vector<CalPoint>& points);
    std::vector<CalPoint> GetCalPoints(int32_t f, int32_t t, int32_t c) const;

private:
    // The points of the cells read at the document's current revision: a
    // calibration reads every cell again and again, and converting the
    // tree's texts each time costs more than the walk to them.
    struct ReadCache;

    std::vector<CalPoint> ReadCalPoints(int32_t f, int32_t t, int32_t c) const;
    ptree& Cell(int32_t f, int32_t t, int32_t c);
    const ptree& Cell(int32_t f, int32_t t, int32_t c) const;
    void AddCalPoints(ptree& cell, int32_t firstIdx, const std::vector<CalPoint>& points);
    static std::size_t SkeletonGrowth(const ptree& slices, int32_t freqCount, int32_t tempCount,
                                      int32_t channelCount);

    ReadAid<ReadCache> m_readCache;
};

static_assert(sizeof(CXMLFreqTempLevelMeasDataFile::CalPoint) == 32, "a point is four doubles");

#endif
