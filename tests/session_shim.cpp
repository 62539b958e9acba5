/*
 * Gives each test process one session, made on first use, that the shim's macros send every export
 * to.
 */
#include "session_shim.h"

#include <memory>

namespace quexal::core::test {

QxSession* shimSession() {
    // A function-local static is built once, on the first call, and is destroyed with
    // qx_session_destroy when the process exits.
    static const std::unique_ptr<QxSession, void (*)(QxSession*)> session(qx_session_create(),
                                                                          qx_session_destroy);
    return session.get();
}

}  // namespace quexal::core::test
