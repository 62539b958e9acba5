// The public C++ session and the library's own session class in one
// program, built without optimisation so that nothing is inlined: each
// destructor must be its own class's.
#include <utility>

#include "quexal/quexal.hpp"
#include "session/session.h"

int main() {
    {
        quexal::Session wrapper;
        if (!wrapper.valid()) return 1;
        quexal::Session moved(std::move(wrapper));
        if (!moved.valid() || wrapper.valid()) return 1;
    }
    quexal::core::Session internal;
    return internal.initialised() ? 1 : 0;
}
