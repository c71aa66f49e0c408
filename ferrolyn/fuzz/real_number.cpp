// Fuzz target: the inline number reader against std::from_chars on the
// same bytes (with room behind them, so the reader takes its own road and
// not the full reader's), and its eight-digit step against a plain digit
// loop at every offset. Any difference aborts.
#include "spirit_fast_real.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void checkEightDigitStep(const char* p)
{
    int count = 0;
    uint64_t expected = 0;
    while (count < 8 && p[count] >= '0' && p[count] <= '9')
        expected = expected * 10 + static_cast<unsigned>(p[count++] - '0');
    uint64_t value = 0;
    if (ferrolyn::detail::leadingDigits(p, value) != count || value != expected)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text.append(64, ' ');
    const char* first = text.data();
    const char* last = first + text.size();
    for (size_t i = 0; i < size; ++i)
        checkEightDigitStep(first + i);

    // from_chars takes no plus sign; the reader's own handling of one is
    // the full reader's, checked by the tests.
    if (size > 0 && data[0] == '+')
        return 0;
    double expected = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, expected);
    if (r.ec == std::errc::result_out_of_range)
        return 0;
    double got = 0.0;
    const char* end = ferrolyn::parse_real_number_inline(first, last, got);
    if (r.ec != std::errc()) {
        if (end)
            std::abort();
        return 0;
    }
    if (end != r.ptr || std::memcmp(&got, &expected, sizeof got) != 0)
        std::abort();
    return 0;
}
