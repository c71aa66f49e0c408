#include "measurement_kinds.h"

KVN_DEFINE_MEASUREMENT_KINDS(ferrolyn)
