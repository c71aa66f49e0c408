/*
 * Returns the library's version as a static string that callers must not free.
 */
#include "tavendra/tavendra_export.h"

extern "C" TAVENDRA_API const char* tavendra_version()
{
    return "0.1.0";
}
