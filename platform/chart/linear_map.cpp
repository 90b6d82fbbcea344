/*
 * Maps pixels back to values, skipping the division at zero scale.
 */
#include "platform/chart/linear_map.h"

namespace lumetra::platform {

double LinearMap::value(double px) const {
    return scale == 0 ? value0 : value0 + (px - pixel0) / scale;
}

} // namespace lumetra::platform
