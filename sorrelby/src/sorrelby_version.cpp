/*
 * Gives the version as a constant string that callers must not free.
 */
#include "sorrelby/sorrelby_export.h"

extern "C" SORRELBY_API const char* sorrelby_version()
{
    return "0.1.0";
}
