// Measurement data files of the five kinds. Constructing an object loads
// and checks the file completely; failures are thrown as FerrolynDLLError
// with the file's path.
#ifndef FERROLYN_MEASDATAFILE_H
#define FERROLYN_MEASDATAFILE_H

#include "mdf_data.h"

#include <kvn_common/ferrolyn_error.h>

#include <cstdint>
#include <optional>
#include <ostream>

// 301 for a text that parsed but whose first column holds NaN: the file is
// a measurement data file, so a caller that tries another format after a
// text that does not parse must not try one here.
struct MdfValueError : FerrolynDLLError {
};

class CMeasDataFile {
public:
    virtual ~CMeasDataFile();
    virtual std::ostream& WriteJson(std::ostream& os) const;

    // The path given to the constructor (the caller's string, not copied).
    const char* GetPath() const { return m_path; }
    const CMeasurement* GetExpectedKind() const { return m_expectedKind; }
    const mdf_data_t& GetData() const { return m_data; }

    // Element (row, column) of the value table; 105 outside the table.
    double GetValue(int32_t row, int32_t column) const;
    // The data points (rows) as a count of rows; 0 when absent, 105 for a
    // count beyond int32.
    int32_t GetRowCount() const;
    int32_t GetDitherSlope(int32_t i) const;
    const mdf_diode_parameters_t& GetDiodeParameters(int32_t i) const;
    const mdf_model_parameters_t& GetModelParameters(int32_t i) const;
    const mdf_zero_default_t& GetZeroDefault(int32_t i) const;
    // Mean of the dither slopes, truncated toward zero; 0 without any.
    int32_t GetMeanDitherSlope() const;
    bool HasModelParameters() const;

protected:
    explicit CMeasDataFile(const CMeasurement* expectedKind);
    CMeasDataFile(const CMeasDataFile&) = default;
    CMeasDataFile& operator=(const CMeasDataFile&) = default;

    // Reads, parses and checks the file; called once by each kind's
    // constructor, when CheckData already dispatches to the kind.
    void Load(const char* path);
    void CheckCommon() const;
    virtual void CheckData() const;

    // Checks shared by the kinds; each throws its code without a file.
    void CheckPresent(bool present) const;
    void CheckUnits() const;
    void CheckTableSize() const;
    void CheckFirstColumnAscending() const;

    // Pieces of the JSON form.
    void WriteCommonJson(std::ostream& os) const;
    void WriteValueTableJson(std::ostream& os) const;

    const char* m_path = nullptr;
    const CMeasurement* m_expectedKind;
    mdf_data_t m_data;
};

class CAbsoMeasDataFile : public CMeasDataFile {
public:
    explicit CAbsoMeasDataFile(const char* path);
    std::ostream& WriteJson(std::ostream& os) const override;

protected:
    void CheckData() const override;
};

class CReflMeasDataFile : public CMeasDataFile {
public:
    explicit CReflMeasDataFile(const char* path);
    std::ostream& WriteJson(std::ostream& os) const override;

protected:
    void CheckData() const override;
};

class CLinMeasDataFile : public CMeasDataFile {
public:
    explicit CLinMeasDataFile(const char* path);
    std::ostream& WriteJson(std::ostream& os) const override;

protected:
    void CheckData() const override;
    void CheckLinValues() const;
};

class CSParaMeasDataFile : public CMeasDataFile {
public:
    explicit CSParaMeasDataFile(const char* path);
    std::ostream& WriteJson(std::ostream& os) const override;

protected:
    void CheckData() const override;
};

class CMiscMeasDataFile : public CMeasDataFile {
public:
    explicit CMiscMeasDataFile(const char* path);
    std::ostream& WriteJson(std::ostream& os) const override;
};

std::ostream& operator<<(std::ostream& os, const CMeasDataFile& file);

namespace ferrolyn {

// (Re)constructs a file object of a kind in an optional slot: an object
// already there is destroyed first; when loading fails the slot stays empty
// and the error propagates.
template <typename Kind>
Kind& construct_in_place(std::optional<Kind>& slot, const char* path)
{
    slot.reset();
    return slot.emplace(path);
}

} // namespace ferrolyn

#endif
