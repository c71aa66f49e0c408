// The sensor database: the database text, parsed into records with
// a selection of sensors by name, stock number and attribute.
#ifndef MARLOWAN_CSENSORDB_H
#define MARLOWAN_CSENSORDB_H

#include "marlowan/marlowan_export.h"
#include "marlowan/sensordb_types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace marlowan { class DatabaseText; }

class MARLOWAN_API CSensorDB {
public:
    // The largest database file that is read, in bytes (64 MiB). A sensor
    // entry with every element and long written-out lists stays under 256 KiB,
    // and a family of a few hundred models, stock numbers and attributes under
    // this; a larger file is refused with error 1 before anything is read.
    static constexpr std::size_t maxDatabaseFileSize = std::size_t(64) << 20;

    // Reads dbFile and parses it, keeping the sensors that match the three
    // patterns (null matches anything). Throws FerrolynDLLError.
    CSensorDB(const char* dbFile, const char* namePattern, const char* stocknumberPattern,
              const char* attributePattern, bool useRegex);
    // Reads dbFile only; Parse does the rest.
    explicit CSensorDB(const char* dbFile);
    CSensorDB(const CSensorDB& other);
    CSensorDB& operator=(const CSensorDB& other);
    virtual ~CSensorDB();

    void Parse(const char* namePattern, const char* stocknumberPattern,
               const char* attributePattern, bool useRegex);

    int32_t GetSensorDBFormat() const;
    const std::string& GetSensorDBDate() const;
    std::map<std::string, ddt_def_t>& GetDeviceDescriptorTemplateMap();
    // Inserts a default template under a name that is not present.
    const ddt_def_t& GetDeviceDescriptorTemplate(const std::string& name);
    const std::vector<sensor_data_t>& GetSensorDataVector() const;
    // The first selected sensor; throws 503 when there is none.
    const sensor_data_t& GetSensorData() const;

    void Write(std::ostream& os) const;
    std::string Visualize() const;

private:
    void open(const char* dbFile);

    // Shared by copies; the first copy destroyed closes it for all.
    std::shared_ptr<marlowan::DatabaseText> m_file;
    sensordb_data_t m_data;
    double m_parseTime = 0.0;
};

MARLOWAN_API std::ostream& operator<<(std::ostream& os, const CSensorDB& db);

#endif
