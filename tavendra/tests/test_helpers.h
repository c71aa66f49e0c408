// Small helpers shared by the library's tests.
#ifndef TAVENDRA_TEST_HELPERS_H
#define TAVENDRA_TEST_HELPERS_H

#include "tavendra/ctavendra.h"

#include <gtest/gtest.h>

#include <functional>

// Runs f and returns the code of the FerrolynDLLError it throws (0 if none).
inline int32_t errorCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FerrolynDLLError& e) {
        return e.code;
    }
    return 0;
}

#define EXPECT_FERROLYN(code, stmt) EXPECT_EQ((code), errorCode([&] { stmt; }))

#endif
