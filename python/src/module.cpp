// The compiled half of the quexal package: the Session class and the enums
// of modes and kinds, built from the library's own lists. BackgroundResult
// and the Refused error are Python classes in quexal/_types.py.
#include <pybind11/pybind11.h>

#include "session.h"
#include "vocabulary.h"

namespace py = pybind11;
using quexal::python::Session;

namespace {

// The class docstring, which help(quexal.Session) shows. py::init is registered below without a
// docstring of its own, so the constructor's signature and arguments are documented here.
constexpr const char* kSessionDoc =
    R"doc(One stream of video frames of one size, with the state of every effect.

Session(width, height, top_down=True, data=None)

Frames are numpy uint8 arrays of shape (height, width, 3), bytes blue,
green, red, C-contiguous: what cv2 reads and captures; after
set_option("pixel_format", 1) they are (height, width, 4), BGRA, the fourth
byte left as it is. Effects change the
frame in place and return it. top_down=True says the first row of the
array is the top of the picture (as in cv2); False hands the rows over
bottom first, as a Windows bitmap stores them. data names the folder that
holds QXdata/ with the cascades; None finds it (the build folder, or the
installed share/quexal).

A refused call raises quexal.Refused with the library's code; the frame is
then untouched. A frame of the wrong shape, dtype or layout raises
TypeError or ValueError and is untouched too.

Sessions are independent and may run on different threads at once; the
GIL is released while the library works on a frame. Calls on one session
from several threads take turns. Use it as a context manager, or call
close(), to free it (and stop a background video) at once.)doc";

// The int mode goes to the library unchanged. Session::colour turns the library's bad-mode code
// into Refused, so the names listed here have to agree with the enum that addEnums builds from the
// library's list.
constexpr const char* kColourDoc = R"doc(colour(frame, mode) -> frame

Tones the frame: mode is a quexal.Colour (NEGATIVE, GREY, GLOW, SOFTGREY,
SEPIA) or its int value. Raises Refused (code -1) for another mode.)doc";

// As with colour, the mode is passed as an int and judged by the library; Session::lens refuses on
// the library's bad-mode code.
constexpr const char* kLensDoc = R"doc(lens(frame, mode) -> frame

Distorts the frame: mode is a quexal.Lens (SWIRL, MIRROR, FUNNEL, BULGE,
MAGNIFY, STRETCH, PINCH) or 1..7. Raises Refused (code -1) for another mode.)doc";

constexpr const char* kFireDoc = R"doc(fire(frame) -> frame

Draws flames rising from the bottom of the frame; they move from one call
to the next.)doc";

// Session::mask checks eyes before it touches the frame: a non-int raises TypeError, and an
// unlisted value, or the value that means drawing the picture, raises ValueError.
constexpr const char* kMaskDoc = R"doc(mask(frame, eyes=None) -> frame

Follows the face in the frame. eyes=None draws the mask picture given to
set_mask_picture; quexal.Eyes.PIXELATE or quexal.Eyes.BLUR obscures the eye
band instead. Either way a mask picture must be registered first: until
then the call raises Refused (code 0). A frame without a usable face is
left as it is.)doc";

// The sizes named here belong to the library. Session::setMaskPicture builds its refusal text from
// maskSizeText, so its messages follow the library even where this text would not.
constexpr const char* kSetMaskPictureDoc = R"doc(set_mask_picture(rgba, kind)

Registers the picture mask() draws: rgba is a uint8 array (height, width,
4) of blue, green, red, alpha, as cv2.imread(path, cv2.IMREAD_UNCHANGED)
reads a PNG with alpha. kind is a quexal.MaskKind; HAT, GLASSES and WIDE
take 200x190 pictures, NOSE and EYES 100x90 ones. Raises
Refused (code -2) for another size or kind; the picture registered before
stays in force. The picture is copied.)doc";

// The frame is checked as read-only (frameArray with writable false), so an array that cannot be
// written is still accepted here.
constexpr const char* kSnapshotDoc = R"doc(snapshot(frame)

Takes frame (of the session's size; not changed) as the empty scene that
background() tells the person from. Needed before set_background().)doc";

// Session::setBackground takes exactly one of picture_or_path and blur. Passing both or neither
// raises TypeError before the library is called.
constexpr const char* kSetBackgroundDoc = R"doc(set_background(picture_or_path=None, blur=None)

Sets what background() puts behind the person: a numpy BGR picture
(height, width, 3) of any size, stretched to the frame and copied, or the
path (str or os.PathLike) of a video file, played in a loop (an empty path
stops a playing video); or, with blur=N (1 barely .. 100 unrecognisable),
the camera's own frame blurred, the person left out of the blur. Raises
Refused (code 0) before a snapshot (not needed after
set_option("segmentation", 1)), or for a video that cannot be opened, and
ValueError for a blur out of range.)doc";

// Return codes other than the two refusals are wrapped in quexal.BackgroundResult by
// Session::background, so any further code the library adds reaches Python as a result, not as an
// error.
constexpr const char* kBackgroundDoc =
    R"doc(background(frame, halo=None, cut_line=0) -> quexal.BackgroundResult

Replaces the background of the frame behind the person. halo=None blends
the edge; a colour 0xRRGGBB (or the text "#RRGGBB") draws a halo of that
colour round the person instead. cut_line, in percent of the height (0 for none), draws a
horizontal barrier that closes the person's outline, such as a desk edge.
Returns DONE, or LITTLE_BACKGROUND when the composite was written but under
15 % of the frame was background. Raises Refused with code -1 while no
source is set (or the video gives no frame) and -2 before a snapshot.)doc";

}  // namespace

// The module is named _quexal, the name the extension file must carry for the package to import
// it.
PYBIND11_MODULE(_quexal, m) {
    m.doc() = "The compiled half of quexal: import quexal instead.";
    // Each docstring opens with the Python signature; pybind11's own, in
    // C++ types, would only repeat it less clearly.
    py::options options;
    options.disable_function_signatures();
    // The Python types must be loaded before any method can raise Refused or return
    // BackgroundResult. Doing it here, at import, means a missing quexal._types fails the import
    // itself.
    quexal::python::loadPythonTypes();
    quexal::python::addEnums(m);

    // Defaults: top_down True, and data None, which makes the constructor look the data folder up
    // through quexal._data.
    py::class_<Session>(m, "Session", kSessionDoc)
        .def(py::init<int32_t, int32_t, bool, const py::object&>(), py::arg("width"),
             py::arg("height"), py::arg("top_down") = true, py::arg("data") = py::none())
        .def("colour", &Session::colour, py::arg("frame"), py::arg("mode"), kColourDoc)
        .def("lens", &Session::lens, py::arg("frame"), py::arg("mode"), kLensDoc)
        .def("fire", &Session::fire, py::arg("frame"), kFireDoc)
        .def("mask", &Session::mask, py::arg("frame"), py::arg("eyes") = py::none(), kMaskDoc)
        .def("set_mask_picture", &Session::setMaskPicture, py::arg("rgba"), py::arg("kind"),
             kSetMaskPictureDoc)
        .def("snapshot", &Session::snapshot, py::arg("frame"), kSnapshotDoc)
        .def("set_background", &Session::setBackground, py::arg("picture_or_path") = py::none(),
             py::arg("blur") = py::none(), kSetBackgroundDoc)
        .def("background", &Session::background, py::arg("frame"), py::arg("halo") = py::none(),
             py::arg("cut_line") = 0, kBackgroundDoc)
        .def("set_option", &Session::setOption, py::arg("name"), py::arg("value"),
             R"doc(set_option(name, value)

Sets a session option, e.g. set_option("exposure_compensation", 1) to have
the background effect follow the camera's own exposure changes since the
snapshot, or set_option("segmentation", 1) for the neural person
segmentation, which needs no snapshot. quexal.options() lists them all.
Raises ValueError for an unknown name or a value out of range.)doc")
        .def("close", &Session::close,
             "close()\n\nFrees the session and stops a background video; later calls "
             "raise ValueError. Closing twice does nothing.")
        .def(
            "__enter__", [](Session& s) -> Session& { return s; },
            py::return_value_policy::reference_internal, "Answers the session itself.")
        .def(
            "__exit__", [](Session& s, const py::args&) { s.close(); }, "Closes the session.")
        .def_property_readonly("width", &Session::width, "Frame width in pixels.")
        .def_property_readonly("height", &Session::height, "Frame height in pixels.")
        .def_property_readonly("top_down", &Session::topDown,
                               "True when the first row of a frame is the top one.")
        .def_property_readonly("closed", &Session::closed, "True once close() has run.")
        .def_property_readonly(
            "data",
            [](const Session& s) {
                // dataRoot() holds the bytes that os.fsencode made, so os.fsdecode turns them back
                // into the str (or surrogate-escaped str) that Python code expects for a path.
                return py::module_::import("os").attr("fsdecode")(py::bytes(s.dataRoot()));
            },
            "The data folder the session was initialised with.")
        .def("__repr__", [](const Session& s) {
            // Gives e.g. "<quexal.Session 640x480 top-down>", and "<quexal.Session 640x480
            // top-down closed>" after close().
            return "<quexal.Session " + std::to_string(s.width()) + "x" +
                   std::to_string(s.height()) + (s.topDown() ? " top-down" : " bottom-up") +
                   (s.closed() ? " closed>" : ">");
        });
}
