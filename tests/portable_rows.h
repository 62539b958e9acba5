// Tests that set the vector rows beside the portable ones.
#pragma once

#include "core/simd.h"

namespace quexal::core::test {

// While it lives, every kernel family takes its portable rows (when `on`).
class PortableRows {
public:
    explicit PortableRows(bool on = true) { simd::forcePortable(on); }
    ~PortableRows() { simd::forcePortable(false); }
    PortableRows(const PortableRows&) = delete;
    PortableRows& operator=(const PortableRows&) = delete;
};

}  // namespace quexal::core::test
