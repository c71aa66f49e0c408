// The LIN_RESPONSE measurement data file that the precalibration writes:
// the sensor's response at reference conditions, which the linearity
// recalibration reads back later.
#ifndef FERROLYN_LIN_FILE_H
#define FERROLYN_LIN_FILE_H

#include <string>
#include <vector>

namespace ferrolyn {

// One point of a reference curve: the power reached at a level.
struct reference_point {
    double power;
    double level;
    double unc;
};

struct lin_response_content {
    std::vector<std::string> devices;
    std::string sensorName;
    std::string stockNumber;
    std::string serialNumber;
    std::string date;
    std::string lab;
    std::string engineer;
    std::string temperature;
    std::string humidity;
    double testFrequency = 0.0;
    // One reference curve per reference unit, all of the same length.
    std::vector<std::vector<reference_point>> units;
};

// Whether the texts can be written: the format quotes them and has no
// escape, so a double quote would end a text early.
bool lin_response_texts_writable(const lin_response_content& content);

// The file's text, CR LF line ends, numbers with six significant digits in
// the classic form; the first point of every curve is left out. Refused
// with {107, path} when a text holds a double quote, when there is no unit
// or a unit without points (the row count would be negative); {105, null}
// when the units differ in their point counts.
std::string lin_response_text(const lin_response_content& content, const char* path);

} // namespace ferrolyn

#endif
