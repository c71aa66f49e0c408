// The export guard, the shared checks and the measurement kinds.
#include "export_guard.h"
#include "ferrolyn_test_support.h"
#include "measurement_kinds.h"
#include "shared_checks.h"

#include <marlowan/debug_output.h>
#include <tavendra/tavendra_types.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ferrolyn_test;

namespace {

TEST(ExportGuard, EveryKindOfExceptionBecomesARecord)
{
    struct Case {
        const char* what;
        std::function<void()> thrower;
        FerrolynDLLError expected;
    };
    // Being static, the pointer can be used in the lambdas without a capture, and it stays valid
    // after the exception is gone.
    static const char* const kName = "x.cal";
    // A length_error counts as a failed allocation (101), because it comes from asking for more
    // than a container can hold. Other standard exceptions become 105, and so does the int, which
    // no handler for std::exception would catch.
    const Case cases[] = {
        {"record", [] { throw FerrolynDLLError{302, kName}; }, err(302, kName)},
        {"bad_alloc", [] { throw std::bad_alloc(); }, err(101)},
        {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, err(101)},
        {"length_error", [] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); }, err(101)},
        {"out_of_range", [] { (void)std::vector<int>().at(3); }, err(105)},
        {"runtime_error", [] { throw std::runtime_error("x"); }, err(105)},
        {"int", [] { throw 7; }, err(105)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FerrolynDLLError e = ferrolyn::guardedExport([&] {
            c.thrower();
            // Reached only if the thrower did not throw; the success record would then fail the
            // comparison below.
            return ferrolyn::kSuccess;
        });
        EXPECT_EQ(e, c.expected);
        if (c.expected.file) {
            // The comparison of records goes by text; this one goes by address and shows that the
            // guard hands on the thrown pointer itself.
            EXPECT_EQ(e.file, kName);
        }
    }
    EXPECT_EQ(ferrolyn::guardedExport([] { return FerrolynDLLError{0, nullptr}; }), kOk);
}

TEST(ExportGuard, OutOfRangeNoteGoesToTheDebugOutput)
{
    // The captured text adds up over the whole test, so the unchanged text at the end proves that
    // the last call wrote nothing.
    CapturedDebugOutput captured;
    const auto outOfRange = [] {
        (void)std::string().at(1);
        return ferrolyn::kSuccess;
    };
    EXPECT_EQ(ferrolyn::guardedExport(outOfRange), err(105));
    // The note has to be asked for; by default the guard stays silent.
    EXPECT_EQ(captured.text(), "");
    EXPECT_EQ(ferrolyn::guardedExport(outOfRange, ferrolyn::OutOfRangeNote::ToDebugOutput), err(105));
    EXPECT_EQ(captured.text(), "Caught out_of_range!");
    // Only the standard library's index errors carry the note.
    EXPECT_EQ(ferrolyn::guardedExport([]() -> FerrolynDLLError { throw FerrolynDLLError{105, nullptr}; },
                                      ferrolyn::OutOfRangeNote::ToDebugOutput),
              err(105));
    EXPECT_EQ(captured.text(), "Caught out_of_range!");
}

class SanitizedCheck : public LibraryTest {};

TEST_F(SanitizedCheck, OnlyExactlyTrueFails)
{
    // A set without the property counts as not sanitized.
    EXPECT_NO_THROW(ferrolyn::check_not_sanitized());
    struct Case {
        const char* value;
        bool fails;
    };
    for (const Case& c : {Case{"true", true}, Case{"True", false}, Case{"TRUE", false}, Case{"true ", false},
                          Case{"false", false}, Case{"", false}}) {
        SCOPED_TRACE(c.value);
        // Each round overwrites the value of the one before.
        ferrolyn::workingSet().SetPropertyValue("sanitized", c.value);
        // The plain "215" also shows that the error carries no file name, which would follow after
        // a colon.
        EXPECT_EQ(thrownError([] { ferrolyn::check_not_sanitized(); }), c.fails ? "215" : "none");
    }
    // A property further down the tree is another property.
    ferrolyn::workingSet().DeleteProperties();
    ferrolyn::workingSet().SetPropertyValue("x.sanitized", "true");
    EXPECT_NO_THROW(ferrolyn::check_not_sanitized());
}

TEST(MeasurementKinds, OwnChainMappedToTavendraByIndex)
{
    std::vector<std::string> names;
    ferrolyn::forEachMeasurementKind([&](const CMeasurement* k) {
        // The number of names collected so far is the index expected next, so the chain must start
        // at 0 and run on without gaps.
        EXPECT_EQ(k->index, static_cast<int32_t>(names.size()));
        EXPECT_EQ(ferrolyn::measurementKindOfIndex(k->index), k);
        const CMeasurement* t = ferrolyn::tavendraKind(k);
        // The library and Tavendra each have their own objects for the kinds. Pointers from one
        // side are therefore never equal to those of the other and must be translated, which works
        // by index.
        EXPECT_NE(t, k);
        EXPECT_EQ(t->index, k->index);
        EXPECT_STREQ(t->name, k->name);
        names.push_back(k->name);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"misc", "abs", "refl", "temp", "lin", "s-par"}));
    EXPECT_EQ(ferrolyn::tavendraKind(&ferrolyn_kinds::kAbs), &tavendra::kAbs);
    EXPECT_EQ(ferrolyn::tavendraKind(&ferrolyn_kinds::kUnknown), &tavendra::kUnknown);
    // Null is accepted and maps to the unknown kind, so the result can be dereferenced.
    EXPECT_EQ(ferrolyn::tavendraKind(nullptr), &tavendra::kUnknown);
    // The six kinds have the indices 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(ferrolyn::measurementKindOfIndex(6), &ferrolyn_kinds::kUnknown);
    EXPECT_EQ(ferrolyn::measurementKindOfIndex(-1), &ferrolyn_kinds::kUnknown);
    // The unknown kind is its own successor: a walk along next that waits for a null would never
    // end there.
    EXPECT_EQ(ferrolyn_kinds::kUnknown.next, &ferrolyn_kinds::kUnknown);
}

} // namespace
