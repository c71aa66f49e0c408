/*
 * Reports the library version as a constant string with C linkage.
 */
#include "marlowan/marlowan_export.h"

extern "C" MARLOWAN_API const char* marlowan_version()
{
    return "0.1.0";
}
