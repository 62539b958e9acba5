// quexalcolour: a colour tone over the whole picture.
#include "elements.h"

namespace {

// The mode property starts at sepia. The base class makes this the default of its mode property,
// and that property is a construct property, so each new element holds it before its first frame.
constexpr gint kDefaultMode = QX_COLOR_SEPIA;

}  // namespace

struct _GstQuexalColour {
    GstQuexalFilter parent;
};

G_DEFINE_TYPE(GstQuexalColour, gst_quexal_colour, GST_TYPE_QUEXAL_FILTER)

static GstFlowReturn gst_quexal_colour_process(GstQuexalFilter* filter, guint8* frame) {
    // The mode is read under the object lock on every frame, so a mode set while playing takes
    // effect from the next frame.
    const gint mode = gst_quexal_filter_mode(filter);
    const gint32 code = qx_process_color(gst_quexal_filter_session(filter), frame, mode);
    // Any answer but QX_DONE posts an element error and returns GST_FLOW_ERROR, which stops the
    // stream.
    return code == QX_DONE ? GST_FLOW_OK
                           : gst_quexal_filter_refused(filter, "qx_process_color", code);
}

static void gst_quexal_colour_class_init(GstQuexalColourClass* klass) {
    gst_quexal_filter_class_install_mode(GST_QUEXAL_FILTER_CLASS(klass), "GstQuexalColourMode",
                                         QX_NAMES_COLOR_MODES, kDefaultMode,
                                         "Colour tone (a name or the library's mode number)");
    // Only process is set. size_changed stays null because a colour tone keeps no state that
    // depends on the frame size.
    GST_QUEXAL_FILTER_CLASS(klass)->process = gst_quexal_colour_process;
    gst_quexal_filter_class_set_metadata(
        GST_ELEMENT_CLASS(klass), "Quexal colour tone",
        "Tones the picture: negative, grey, glow, soft grey or sepia.",
        "videotestsrc ! videoconvert ! video/x-raw,format=BGR ! quexalcolour mode=sepia ! "
        "videoconvert ! "
        "autovideosink");
}

// There is nothing to initialise: the mode lives in the base class's private data.
static void gst_quexal_colour_init(GstQuexalColour*) {}
