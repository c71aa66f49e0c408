// The independent reference values that the scripts in data/ write with
// numpy and scipy (numerics_reference.py, linearity_reference.py), read by
// the numerics and linearity tests.
#ifndef FERROLYN_TESTS_NUMERICS_REFERENCE_H
#define FERROLYN_TESTS_NUMERICS_REFERENCE_H

#include "testdatadir.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace ferrolyn_test {

struct ReferenceCase {
    std::string kind;
    std::string name;
    std::map<std::string, std::vector<double>> values;

    // The lookup goes through at(), so a label the case does not hold throws std::out_of_range and
    // fails the test that asked for it.
    const std::vector<double>& operator[](const std::string& label) const { return values.at(label); }
};

inline void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.kind << ' ' << c.name;
}

inline std::vector<ReferenceCase> readReference(const std::string& file = "numerics_reference.txt")
{
    std::ifstream in(std::string(kvntest::testDataDir()) + "/" + file);
    std::vector<ReferenceCase> cases;
    std::string line;
    // A "case" line opens a new entry with its kind and name, and each later line of the form
    // "label count numbers" is added to the entry opened last. Lines before the first case are
    // dropped. A file that cannot be opened yields no lines and so an empty vector, without a
    // failure reported here.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "case") {
            cases.emplace_back();
            words >> cases.back().kind >> cases.back().name;
        } else if (!first.empty() && first != "end" && first[0] != '#' && !cases.empty()) {
            std::size_t count = 0;
            words >> count;
            std::vector<double>& v = cases.back().values[first];
            std::string number;
            // Numbers are read as words and converted by strtod because stream extraction into a
            // double does not accept "nan" or "inf".
            while (words >> number)
                v.push_back(std::strtod(number.c_str(), nullptr));
            // A line "x 3 1 2" fails here with 2 against 3. A label repeated within one case also
            // fails, since its numbers are appended to the same vector.
            EXPECT_EQ(v.size(), count) << first;
        }
    }
    return cases;
}

inline std::vector<ReferenceCase> referenceOf(const std::string& kind,
                                               const std::string& file = "numerics_reference.txt")
{
    std::vector<ReferenceCase> all = readReference(file);
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const ReferenceCase& c) { return c.kind != kind; }),
              all.end());
    return all;
}

inline double maxAbs(const std::vector<double>& v)
{
    // The start value makes an empty vector give 0. A NaN element is passed over, because std::max
    // keeps m when the comparison with NaN is false.
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

} // namespace ferrolyn_test

#endif
