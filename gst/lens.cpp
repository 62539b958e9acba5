// quexallens: a lens distortion: a swirl, a mirror or a radial distortion.
#include "elements.h"

namespace {

// The mode property starts at the swirl. It is the default of the base class's construct property,
// so each new element holds it from construction on.
constexpr gint kDefaultMode = QX_LENS_SWIRL;

}  // namespace

struct _GstQuexalLens {
    GstQuexalFilter parent;
};

G_DEFINE_TYPE(GstQuexalLens, gst_quexal_lens, GST_TYPE_QUEXAL_FILTER)

static GstFlowReturn gst_quexal_lens_process(GstQuexalFilter* filter, guint8* frame) {
    // The mode is read under the object lock on every frame, so changing it while playing bends
    // the next frame differently.
    const gint mode = gst_quexal_filter_mode(filter);
    const gint32 code = qx_process_lens(gst_quexal_filter_session(filter), frame, mode);
    // The library's refusal becomes an element error and GST_FLOW_ERROR, so a mode the library
    // rejects stops the pipeline.
    return code == QX_DONE ? GST_FLOW_OK
                           : gst_quexal_filter_refused(filter, "qx_process_lens", code);
}

static void gst_quexal_lens_class_init(GstQuexalLensClass* klass) {
    gst_quexal_filter_class_install_mode(GST_QUEXAL_FILTER_CLASS(klass), "GstQuexalLensMode",
                                         QX_NAMES_LENS_MODES, kDefaultMode,
                                         "Lens (a name or the library's mode number)");
    // Only process is set. No size_changed hook is needed because this element keeps no state tied
    // to the frame size.
    GST_QUEXAL_FILTER_CLASS(klass)->process = gst_quexal_lens_process;
    gst_quexal_filter_class_set_metadata(
        GST_ELEMENT_CLASS(klass), "Quexal lens",
        "Bends the picture as a lens would: a swirl, a mirror, or a radial distortion (funnel, "
        "bulge, "
        "magnify, stretch, pinch).",
        "v4l2src ! videoconvert ! video/x-raw,format=BGR ! quexallens mode=bulge ! videoconvert ! "
        "autovideosink");
}

// There is no instance state: the mode is held by the base class.
static void gst_quexal_lens_init(GstQuexalLens*) {}
