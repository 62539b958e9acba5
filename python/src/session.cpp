/*
 * Binds Python calls to one QxSession handle. Each method first checks its arguments and the frame
 * array with the GIL held, then calls the library through run(), which drops the GIL and takes the
 * session's mutex. Afterwards it turns the library's return code into quexal.Refused, ValueError
 * or TypeError. loadPythonTypes fetches the Python classes for errors and results once at import,
 * and refuse() raises through them. close() destroys the handle and sets it to null under the
 * lock; run() tests for null under the same lock, so any later call raises ValueError. Channel
 * count and snapshot success are kept across calls for later checks and messages.
 */
#include "session.h"

#include <climits>
#include <memory>

#include "arrays.h"
#include "vocabulary.h"

namespace quexal::python {

namespace {

// The Python classes the calls answer with, set once at import.
py::handle refusedType;
// Both handles are released from their py::object, so each keeps one reference for the life of the
// process and no destructor touches Python at exit.
py::handle backgroundResultType;

constexpr int32_t kMaxCutLine = 100;  // percent of the height
// The largest 24-bit colour: 0xRRGGBB with every byte at FF.
constexpr int64_t kMaxRgb = 0xFFFFFF;

// E.g. sizeText(640, 480) gives "640x480".
std::string sizeText(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Numpy shapes are ssize_t but the library takes int32_t, so a larger dimension would be cut short
// by the cast; it is refused instead.
int32_t checkedDimension(py::ssize_t size, const char* what) {
    if (size > INT32_MAX) throw py::value_error(std::string(what) + " is too large");
    return static_cast<int32_t>(size);
}

// A halo colour as people write it: 0xRRGGBB as a number, or the text
// "0xRRGGBB" / "#RRGGBB"; the library's own reading of the text.
int32_t haloRgb(const py::object& halo) {
    // A text colour is parsed by the library's qx_parse_color, which must answer 1; any other
    // answer raises ValueError quoting the text.
    if (py::isinstance<py::str>(halo)) {
        int32_t rgb = 0;
        if (qx_parse_color(halo.cast<std::string>().c_str(), &rgb) != 1)
            throw py::value_error("halo must be a colour 0xRRGGBB or \"#RRGGBB\", got " +
                                  halo.cast<std::string>());
        return rgb;
    }
    if (!py::isinstance<py::int_>(halo))
        throw py::type_error("halo must be None or a colour 0xRRGGBB or \"#RRGGBB\"");
    const int64_t rgb = halo.cast<int64_t>();
    // A number must fit 24 bits: 0x00FF00 passes, while -1 or 0x1000000 raise ValueError.
    if (rgb < 0 || rgb > kMaxRgb)
        throw py::value_error("halo must be a colour 0xRRGGBB in 0..0xFFFFFF");
    return static_cast<int32_t>(rgb);
}

// A file-system path for a message: os.fsdecode, so that a name that is not
// UTF-8 still reads (as surrogate escapes) instead of failing to.
std::string shown(const std::string& path) {
    py::object text = py::module_::import("os").attr("fsdecode")(py::bytes(path));
    return py::str(text.attr("encode")("utf-8", "backslashreplace").attr("decode")("utf-8"));
}

}  // namespace

void loadPythonTypes() {
    py::module_ types = py::module_::import("quexal._types");
    refusedType = py::object(types.attr("Refused")).release();
    backgroundResultType = py::object(types.attr("BackgroundResult")).release();
}

// Builds Refused(code, reason), sets it as the current Python error, and throws error_already_set,
// so pybind11 hands that very exception back to Python; never returns.
void refuse(int32_t code, const std::string& reason) {
    py::object error = refusedType(code, reason);
    PyErr_SetObject(refusedType.ptr(), error.ptr());
    throw py::error_already_set();
}

Session::Session(int32_t width, int32_t height, bool topDown, const py::object& data)
    : width_(width), height_(height), topDown_(topDown) {
    if (width <= 0 || height <= 0)
        throw py::value_error("width and height must be positive, got " + sizeText(width, height));
    // With data None, quexal._data.data_root() picks the folder. Otherwise any str, bytes or
    // path-like object is accepted, and os.fsencode stores it as bytes so a name that is not UTF-8
    // still reaches the C call intact.
    py::object root =
        data.is_none() ? py::module_::import("quexal._data").attr("data_root")() : data;
    dataRoot_ = py::module_::import("os").attr("fsencode")(root).cast<std::string>();

    // If qx_init refuses, refuse() throws and the unique_ptr destroys the handle; handle_ receives
    // it only after a successful init.
    std::unique_ptr<QxSession, decltype(&qx_session_destroy)> handle(qx_session_create(),
                                                                     qx_session_destroy);
    if (!handle) throw std::bad_alloc();
    // A negative height tells the library the first row is the top one.
    const int32_t signedHeight = topDown ? -height : height;
    int32_t rc;
    {
        // No lock is taken yet: the object is still being constructed, so no other thread can
        // reach it; the GIL is dropped so other Python threads run during init.
        py::gil_scoped_release nogil;
        rc = qx_init(handle.get(), dataRoot_.c_str(), width, signedHeight, 0, 0);
    }
    // The message names both likely causes, since the return code alone does not say which one
    // applied.
    if (rc != QX_DONE)
        refuse(rc, "cannot initialise a " + sizeText(width, height) + " session with data folder " +
                       shown(dataRoot_) + " (too large, or no QXdata/ with both cascades there)");
    handle_ = handle.release();
}

Session::~Session() {
    qx_session_destroy(handle_);
}

void Session::close() {
    // The GIL is dropped before waiting for busy_, so other Python threads keep running while a
    // call in progress on this session finishes.
    py::gil_scoped_release nogil;
    std::lock_guard lock(busy_);
    // Stops a playing background video and joins its thread.
    qx_session_destroy(handle_);
    // A null handle marks the session as closed; closed() and run() both test it.
    handle_ = nullptr;
}

template <typename Call>
int32_t Session::run(Call&& call) {
    // open is read under the lock, so a close() on another thread is seen either wholly before or
    // wholly after this call.
    bool open;
    int32_t rc = 0;
    {
        py::gil_scoped_release nogil;
        // The lock is declared after the GIL release, so it is unlocked before the GIL is taken
        // back. The ValueError is raised only after the GIL is held again, because raising it
        // needs the GIL.
        std::lock_guard lock(busy_);
        open = handle_ != nullptr;
        if (open) rc = call(handle_);
    }
    if (!open) throw py::value_error("the session is closed");
    return rc;
}

py::array Session::frameArray(const py::object& frame, bool writable) const {
    // The expected shape is height x width x channels, with 3 channels, or 4 once pixel_format has
    // been set to BGRA.
    return checkedArray(frame, {"frame", height_, width_, frameChannels_, writable});
}

py::object Session::colour(const py::object& frame, int32_t mode) {
    // The array is checked and its pointer taken with the GIL held; `a` keeps the buffer alive
    // through the call, and the same frame object is returned, changed in place.
    py::array a = frameArray(frame, true);
    uint8_t* pixels = static_cast<uint8_t*>(a.mutable_data());
    const int32_t rc = run([&](QxSession* s) { return qx_process_color(s, pixels, mode); });
    // The bad-mode code is checked first; every other code that is not done is reported as an
    // uninitialised session.
    if (rc == QX_COLOR_BAD_MODE)
        refuse(rc, "colour mode " + std::to_string(mode) + " is none of " +
                       namesText(QX_NAMES_COLOR_MODES) + " (see quexal.Colour)");
    if (rc != QX_DONE) refuse(rc, "the session is not initialised");
    return frame;
}

py::object Session::lens(const py::object& frame, int32_t mode) {
    py::array a = frameArray(frame, true);
    uint8_t* pixels = static_cast<uint8_t*>(a.mutable_data());
    const int32_t rc = run([&](QxSession* s) { return qx_process_lens(s, pixels, mode); });
    if (rc == QX_LENS_BAD_MODE)
        refuse(rc, "lens mode " + std::to_string(mode) + " is none of " +
                       namesText(QX_NAMES_LENS_MODES) + " (see quexal.Lens)");
    if (rc != QX_DONE) refuse(rc, "the session is not initialised");
    return frame;
}

py::object Session::fire(const py::object& frame) {
    py::array a = frameArray(frame, true);
    uint8_t* pixels = static_cast<uint8_t*>(a.mutable_data());
    const int32_t rc = run([&](QxSession* s) { return qx_process_fire(s, pixels); });
    if (rc != QX_DONE) refuse(rc, "the session is not initialised");
    return frame;
}

py::object Session::mask(const py::object& frame, const py::object& eyes) {
    // Leaving eyes as None draws the picture. An explicit eyes must be a listed mask mode other
    // than the picture one, so passing QX_MASK_DRAW_PICTURE's own value raises ValueError.
    int32_t mode = QX_MASK_DRAW_PICTURE;
    if (!eyes.is_none()) {
        if (!py::isinstance<py::int_>(eyes))
            throw py::type_error("eyes must be None or a quexal.Eyes value");
        mode = eyes.cast<int32_t>();
        if (mode == QX_MASK_DRAW_PICTURE || !inList(QX_NAMES_MASK_MODES, mode))
            throw py::value_error("eyes must be None or a quexal.Eyes: " +
                                  namesText(QX_NAMES_MASK_MODES) + ", got " +
                                  std::to_string(mode));
    }
    py::array a = frameArray(frame, true);
    uint8_t* pixels = static_cast<uint8_t*>(a.mutable_data());
    const int32_t rc = run([&](QxSession* s) { return qx_process_mask(s, pixels, mode, 0); });
    if (rc != QX_DONE)
        refuse(rc, "no mask picture yet (Session.set_mask_picture); the eye bands need one too");
    return frame;
}

void Session::setMaskPicture(const py::object& picture, int32_t kind) {
    py::array a = checkedArray(picture, {"rgba", 0, 0, 4, false});
    // shape(0) is the rows and shape(1) the columns; both are handed to the library as height and
    // width.
    const int32_t height = checkedDimension(a.shape(0), "rgba height");
    const int32_t width = checkedDimension(a.shape(1), "rgba width");
    const uint8_t* pixels = static_cast<const uint8_t*>(a.data());
    const int32_t rc = run([&](QxSession* s) {
        return qx_set_mask_image(s, pixels, width, height, kind, QX_MASK_MAGIC, 0, 0);
    });
    if (rc == QX_DONE) return;
    if (rc == QX_MASK_IMAGE_BAD) {
        // After a refusal the library is asked again, without pixels, whether the kind or the size
        // was at fault, so the message can name the right one. Because refuse() never returns, the
        // size message is reached only when the kind is not the fault.
        const int32_t why = qx_test_mask_image(nullptr, width, height, kind, QX_MASK_MAGIC, 0, 0);
        if (why == QX_TEST_MASK_BAD_KIND)
            refuse(rc, "mask kind " + std::to_string(kind) + " is none of " +
                           namesText(QX_NAMES_MASK_KINDS) + " (see quexal.MaskKind)");
        refuse(rc, "a picture of mask kind " + std::to_string(kind) + " must be " +
                       maskSizeText(kind) + " (width x height), got " + sizeText(width, height));
    }
    if (rc == QX_MASK_IMAGE_NO_MEMORY) refuse(rc, "the picture could not be stored");
    refuse(rc, "the session is not initialised");
}

void Session::snapshot(const py::object& frame) {
    py::array a = frameArray(frame, false);
    const uint8_t* pixels = static_cast<const uint8_t*>(a.data());
    // The snapshot call takes the plain height: the row order is the session's.
    const int32_t rc =
        run([&](QxSession* s) { return qx_get_bkg_snapshot(s, pixels, width_, height_, 0); });
    // A refused snapshot resets the flag to false, so later messages ask for a snapshot again.
    hasSnapshot_ = rc == QX_DONE;
    if (!hasSnapshot_) refuse(rc, "the snapshot was refused");
}

void Session::setOption(const std::string& name, int32_t value) {
    const int32_t rc = run([&](QxSession* s) { return qx_set_option(s, name.c_str(), value); });
    if (rc == QX_OPTION_UNKNOWN) throw py::value_error("unknown option: " + name);
    if (rc == QX_OPTION_OUT_OF_RANGE)
        throw py::value_error("value " + std::to_string(value) + " is out of range for " + name);
    // The channel count changes only after the library has accepted the value, and any
    // pixel_format other than BGRA brings it back to 3.
    if (name == "pixel_format") frameChannels_ = value == QX_PIXEL_BGRA ? 4 : 3;
}

void Session::setBackground(const py::object& source, const py::object& blur) {
    // Exactly one of the two arguments must be given: both None, or both set, raises TypeError.
    if (source.is_none() == blur.is_none())
        throw py::type_error("set_background takes a picture or path, or blur=N, one of them");
    if (!blur.is_none()) return setBackgroundBlur(blur.cast<int32_t>());
    // Arrays are tested first; an ndarray is neither str, bytes nor path-like, so it would
    // otherwise be refused below.
    if (py::isinstance<py::array>(source)) return setBackgroundPicture(source);
    const bool isPath = py::isinstance<py::str>(source) || py::isinstance<py::bytes>(source) ||
                        py::hasattr(source, "__fspath__");
    if (!isPath)
        throw py::type_error(
            "set_background takes a numpy BGR picture (height, width, 3) or the "
            "path of a video file, got " +
            std::string(py::str(py::type::of(source).attr("__name__"))));
    setBackgroundVideo(source);
}

void Session::setBackgroundBlur(int32_t strength) {
    const int32_t rc = run([&](QxSession* s) { return qx_set_bkg_blur(s, strength); });
    if (rc == QX_DONE) return;
    // An out-of-range blur is a ValueError quoting the library's own bounds; other codes become
    // Refused with the library's text for them.
    if (rc == QX_BKG_BLUR_OUT_OF_RANGE)
        throw py::value_error("blur is " + std::to_string(QX_BKG_BLUR_MIN) + " (barely) to " +
                              std::to_string(QX_BKG_BLUR_MAX) + ", got " + std::to_string(strength));
    refuse(rc, qx_result_text("set_bkg_blur", rc));
}

void Session::setBackgroundPicture(const py::object& picture) {
    py::array a = checkedArray(picture, {"picture", 0, 0, 3, false});
    const int32_t height = checkedDimension(a.shape(0), "picture height");
    const int32_t width = checkedDimension(a.shape(1), "picture width");
    const void* pixels = a.data();
    const int32_t rc =
        run([&](QxSession* s) { return qx_set_bkg(s, pixels, QX_BKG_PICTURE, width, height, 0); });
    if (rc == QX_DONE) return;
    // The library decides the refusal; hasSnapshot_ only picks which explanation to give.
    refuse(rc, hasSnapshot_ ? "the background picture was refused"
                            : "take a snapshot of the empty scene first (Session.snapshot)");
}

void Session::setBackgroundVideo(const py::object& path) {
    // The path is encoded as os would encode it and kept in `file`, which lives through the
    // library call.
    const std::string file = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    const int32_t rc =
        run([&](QxSession* s) { return qx_set_bkg(s, file.c_str(), QX_BKG_VIDEO, 0, 0, 0); });
    if (rc == QX_DONE) return;
    refuse(rc, hasSnapshot_ ? "the video " + shown(file) + " cannot be opened or gives no frame"
                            : "take a snapshot of the empty scene first (Session.snapshot)");
}

py::object Session::background(const py::object& frame, const py::object& halo, int32_t cutLine) {
    int32_t haloOn = 0;
    int32_t haloColour = 0;
    // With halo None, both the halo flag and the colour stay 0. Otherwise haloRgb validates the
    // colour, and qx_halo_color converts 0xRRGGBB into the value the library takes.
    if (!halo.is_none()) {
        haloOn = 1;
        haloColour = qx_halo_color(haloRgb(halo));
    }
    // cut_line is checked before the frame is touched, so a bad value leaves the frame unchanged.
    if (cutLine < 0 || cutLine > kMaxCutLine)
        throw py::value_error("cut_line is a percent of the height, 0 (none) to 100, got " +
                              std::to_string(cutLine));
    py::array a = frameArray(frame, true);
    uint8_t* pixels = static_cast<uint8_t*>(a.mutable_data());
    const int32_t rc = run(
        [&](QxSession* s) { return qx_process_bkg(s, pixels, haloOn, haloColour, cutLine, 0); });
    if (rc == QX_BKG_NO_SOURCE)
        refuse(rc, "no background source (Session.set_background), or the video gave no frame");
    if (rc == QX_BKG_NO_REFERENCE) refuse(rc, qx_result_text("process_bkg", rc));
    // Only the two codes above raise; every other code, including done and little background, is
    // wrapped as BackgroundResult(rc).
    return backgroundResultType(rc);
}

}  // namespace quexal::python
