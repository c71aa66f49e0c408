#include "prgsettings.h"

PrgSettings &programSettings()
{
    static PrgSettings settings;
    return settings;
}
