// The parse-error reporter that the Spirit grammars of the calibration
// libraries attach to their top rules: an expectation failure is written to
// the debug output with what was expected and the next 32 characters of the
// input, and the rule then fails (nothing is thrown to the caller).
#ifndef MARLOWAN_PARSE_ERROR_REPORTER_H
#define MARLOWAN_PARSE_ERROR_REPORTER_H

#include "marlowan/debug_output.h"

#include <boost/spirit/home/support/info.hpp>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>

namespace marlowan {

struct wmx_error_handler_impl {
    typedef void result_type;

    template <typename Iterator>
    void operator()(const boost::spirit::info& what, Iterator position, Iterator last) const
    {
        std::ostringstream text;
        text << "boost::spirit::qi::expectation_failure:\nExpecting " << what << " here:\n\"";
        const auto left = std::distance(position, last);
        Iterator end = position;
        std::advance(end, std::min<decltype(left)>(32, left));
        text << std::string(position, end) << '"';
        writeDebugOutput(text.str());
    }
};

} // namespace marlowan

#endif
