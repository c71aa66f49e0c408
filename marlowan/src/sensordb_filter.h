// Sensor selection and interval rounding used by the grammar's actions.
#ifndef MARLOWAN_SENSORDB_FILTER_H
#define MARLOWAN_SENSORDB_FILTER_H

#include "marlowan/sensordb_types.h"

#include <boost/xpressive/xpressive_fwd.hpp>

#include <cstddef>
#include <memory>

namespace marlowan {

struct sensordb_filter {
    const char* namePattern = nullptr;
    const char* stocknumberPattern = nullptr;
    const char* attributePattern = nullptr;
    bool useRegex = false;
    // Compiled only with useRegex; copies share them.
    std::shared_ptr<const boost::xpressive::cregex> nameExpr;
    std::shared_ptr<const boost::xpressive::cregex> stocknumberExpr;
    std::shared_ptr<const boost::xpressive::cregex> attributeExpr;
};

// Compiles the expressions when useRegex is set; throws regex_error.
sensordb_filter makeSensordbFilter(const char* namePattern, const char* stocknumberPattern,
                                   const char* attributePattern, bool useRegex);

struct is_match_impl {
    sensordb_filter filter;
    bool operator()(const sensor_data_t& sensor) const;
};

struct rounder_impl {
    double factor = 1.0;
    // Throws boost::math::rounding_error when x * factor is not finite; the
    // interval expander refuses such values first.
    double operator()(double x) const;
};

// Intervals in value lists are bounded: a step of 0, a bound that is not
// finite or more than this many values per interval fail the parse.
constexpr std::size_t kMaxValuesPerInterval = 1000000;
// All intervals of one parse together, so a small text cannot ask for
// gigabytes through many intervals.
constexpr std::size_t kMaxExpandedValuesPerParse = 16000000;

// Runs the grammar over [first, last) into data. Returns whether the text
// matched; parseSeconds receives the duration of the grammar run when the
// run ended without an exception. Parse diagnostics go to the debug output.
bool runSensordbGrammar(const char* first, const char* last, sensordb_data_t& data,
                        const sensordb_filter& filter, const double& calfreqsFactor,
                        const double& linlevelsFactor, double& parseSeconds);

} // namespace marlowan

#endif
