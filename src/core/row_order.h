// Which way up a host stores its frames. Effects that work on the host's
// buffer directly, rather than on a working image, walk it accordingly. The
// order is the public one hosts name at init.
#pragma once

#include <cstdint>

#include "quexal/quexal.hpp"

namespace quexal::core {

using quexal::RowOrder;

// The order named by the context's reverseRows flag (1: bottom first).
inline RowOrder rowOrderOf(int32_t reverseRows) {
    return reverseRows == 1 ? RowOrder::BottomUp : RowOrder::TopDown;
}

}  // namespace quexal::core
