// Reflection coefficient file: the lists of calibration frequencies and
// powers and one calibration point list per frequency slice.
#ifndef SORRELBY_CXMLREFLECTIONMEASDATAFILE_H
#define SORRELBY_CXMLREFLECTIONMEASDATAFILE_H

#include "sorrelby/cxmlmeasdatafile.h"

// The two lists, the slice count and the points are set through separate calls, so a caller has to
// keep their lengths in step.
class SORRELBY_API CXMLReflectionMeasDataFile : public CXMLMeasDataFile
{
public:
    // Has the same members in the same order as SorrelbyReflectionPoint of the C entry points;
    // change the two together.
    struct CalPoint {
        double real;
        double imag;
        double unc;
    };

    static const std::string xmlTagFreq;
    static const std::string xmlTagPower;
    static const std::string xmlTagReal;
    static const std::string xmlTagImag;
    static const std::string xmlTagUnc;
    static const std::string xmlTagCalFreqs;
    static const std::string xmlTagCalPowers;
    static const std::string xmlTagFreqSlices;
    static const std::string xmlTagFreqSlice;
    static const std::string xmlTagCalPoint;

    CXMLReflectionMeasDataFile();
    // Declaring the destructor suppresses the implicit moves, so std::move on a file copies the
    // whole document.
    ~CXMLReflectionMeasDataFile() override;

    const CMeasurement* GetMeasurementType() const override;

    // Hides the base form that takes a type, so a call on this class cannot name another one.
    void CreateFromScratch();
    // {303, null} for a file of another type; the held document stays.
    void LoadFromFile(const char* path);

    void AppendCalFreq(double value);
    void AppendCalFreqVector(const std::vector<double>& values);
    void ReplaceCalFreqVector(const std::vector<double>& values);
    std::vector<double> GetCalFreqs() const;
    void AppendCalPower(double value);
    void AppendCalPowerVector(const std::vector<double>& values);
    void ReplaceCalPowerVector(const std::vector<double>& values);
    std::vector<double> GetCalPowers() const;

    // Resizes the slices; slices that stay keep their points.
    void SetFreqSliceCount(int32_t count);
    int32_t GetFreqSliceCount() const;

    void AppendCalPoint(int32_t f, const CalPoint& point);
    void AppendCalPointVector(int32_t f, const std::vector<CalPoint>& points);
    void ReplaceCalPointVector(int32_t f, const std::vector<CalPoint>& points);
    // Returned by value: later edits do not reach the vector, and a loop should hold it rather
    // than call again.
    std::vector<CalPoint> GetCalPoints(int32_t f) const;

private:
    // Do not keep the reference across a resize or load, which can drop its node.
    ptree& Slice(int32_t f);
    const ptree& Slice(int32_t f) const;
    void AddCalPoints(ptree& slice, int32_t firstIdx, const std::vector<CalPoint>& points);
};

// Three doubles of 8 bytes make 24; a fourth would give 32 and stop the build, but swapped members
// pass.
static_assert(sizeof(CXMLReflectionMeasDataFile::CalPoint) == 24, "a point is three doubles");

#endif
