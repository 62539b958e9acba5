// The exported entry points: each is its session twin over the default
// session, which is built when the library is loaded and destroyed when it
// is unloaded.
#include "api/session_handle.h"
#include "quexal/quexal.h"

namespace quexal::core {

namespace {
// Has static storage, so it exists before any export can run and outlives every call. Its AtInit
// policy differs from the OnFirstUse default that a qx_session_create handle gets.
QxSession theDefaultSession(BufferPolicy::AtInit);
}  // namespace

// Never null, so the twins' null-session guards never fire for the _QX_ exports, and every export
// below shares this one session's state.
QxSession* defaultSession() {
    return &theDefaultSession;
}

}  // namespace quexal::core

using quexal::core::defaultSession;

extern "C" {

// The trailing a and b are passed on, and qx_init ignores them; an exception inside init comes
// back as QX_INIT_REFUSED.
QX_EXPORT int32_t QX_API _QX_init(const char* path, int32_t width, int32_t height, int32_t a,
                                  int32_t b) {
    return qx_init(defaultSession(), path, width, height, a, b);
}

QX_EXPORT int32_t QX_API _QX_process_mask(uint8_t* frame, int32_t mode, int32_t a) {
    return qx_process_mask(defaultSession(), frame, mode, a);
}

QX_EXPORT int32_t QX_API _QX_process_lens(uint8_t* frame, int32_t mode) {
    return qx_process_lens(defaultSession(), frame, mode);
}

QX_EXPORT int32_t QX_API _QX_process_color(uint8_t* frame, int32_t mode) {
    return qx_process_color(defaultSession(), frame, mode);
}

QX_EXPORT int32_t QX_API _QX_process_fire(uint8_t* frame) {
    return qx_process_fire(defaultSession(), frame);
}

// A null frame answers QX_BKG_NO_REFERENCE from the twin; the last argument is ignored there.
QX_EXPORT int32_t QX_API _QX_process_bkg(uint8_t* frame, int32_t halo, int32_t haloColor,
                                         int32_t cutLine, int32_t a) {
    return qx_process_bkg(defaultSession(), frame, halo, haloColor, cutLine, a);
}

// A null source is passed to the session, where for a video it stops playback.
QX_EXPORT int32_t QX_API _QX_set_bkg(const void* source, int32_t type, int32_t width,
                                     int32_t height, int32_t a) {
    return qx_set_bkg(defaultSession(), source, type, width, height, a);
}

QX_EXPORT int32_t QX_API _QX_get_bkg_snapshot(const uint8_t* frame, int32_t width, int32_t height,
                                              int32_t a) {
    return qx_get_bkg_snapshot(defaultSession(), frame, width, height, a);
}

// The last two ints are ignored by the twin; pixels are checked by the session, not here.
QX_EXPORT int32_t QX_API _QX_set_mask_image(const uint8_t* pixels, int32_t width, int32_t height,
                                            int32_t kind, int32_t magic, int32_t a, int32_t b) {
    return qx_set_mask_image(defaultSession(), pixels, width, height, kind, magic, a, b);
}

QX_EXPORT int32_t QX_API _QX_test_mask_image(int32_t width, int32_t height, int32_t kind,
                                             int32_t magic, int32_t a, int32_t b) {
    return qx_test_mask_image(defaultSession(), width, height, kind, magic, a, b);
}

// Answers 0 whatever a is, since the twin ignores both its arguments.
QX_EXPORT int32_t QX_API _QX_check_dinamic_bkg(int32_t a) {
    return qx_check_dinamic_bkg(defaultSession(), a);
}

}  // extern "C"
