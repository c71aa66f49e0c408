#include "spirit_fast_real.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace ferrolyn {

namespace {

// strtod in the C locale, whatever the process locale is.
double classicStrtod(const std::string& text)
{
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return ::strtod_l(text.c_str(), nullptr, classic);
}

} // namespace

const char* parse_real_number(const char* first, const char* last, double& value)
{
    const char* p = first;
    // from_chars takes no plus sign.
    if (p != last && *p == '+') {
        ++p;
        if (p != last && (*p == '-' || *p == '+'))
            return nullptr;
    }
    const std::from_chars_result r = std::from_chars(p, last, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        value = classicStrtod(std::string(p, r.ptr));
    else if (r.ec != std::errc())
        return nullptr;
    return r.ptr;
}

} // namespace ferrolyn
