// Tavendra's S-parameter tags in the order a data set keeps them.
#ifndef FERROLYN_SPARAM_KINDS_H
#define FERROLYN_SPARAM_KINDS_H

#include <tavendra/tavendra_types.h>

namespace ferrolyn {

inline const SParaType<1>* const kSParaKinds[4] = {&tavendra::kS11, &tavendra::kS12, &tavendra::kS21,
                                                   &tavendra::kS22};

} // namespace ferrolyn

#endif
