// quexalbackground: the scene behind the person replaced by a picture, a
// looping video or the camera's own frame blurred; the person found against
// a reference picture of the empty scene, or by the neural segmentation.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "elements.h"
#include "picture_file.h"

namespace {

// Property ids for set_property and get_property; PROP_0 holds zero because GObject does not
// accept 0 as a property id.
enum {
    PROP_0,
    PROP_SOURCE,
    PROP_REFERENCE,
    PROP_HALO_COLOUR,
    PROP_CUT_LINE,
    PROP_EXPOSURE_COMPENSATION,
    PROP_SEGMENTATION,
    PROP_BLUR
};

// The element has one action signal; LAST_SIGNAL counts the signals and sizes the array of their
// ids.
enum { SIGNAL_SNAPSHOT, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

// -1 lies below every 0xRRGGBB value, so "no halo" cannot be confused with a black halo
// (0x000000).
constexpr gint kNoHalo = -1;
constexpr gint kMaxColour = 0xFFFFFF;
constexpr gint kNoCutLine = 0;
// The cut line is a percentage of the frame height, from 0 to 100.
constexpr gint kMaxCutLine = 100;
// A blur strength of 0 means the source file is used instead of the blurred camera.
constexpr gint kNoBlur = 0;

// The property values. process copies them under the object lock at the start of each frame.
// source and reference are owned copies, replaced in set_property and freed in finalize.
struct Settings {
    gchar* source;
    gchar* reference;
    gint halo_colour;
    gint cut_line;
    gboolean exposure_compensation;
    gint segmentation;  // the library's value
    gint blur;          // strength, kNoBlur for the source
};

}  // namespace

// The three pending flags can be raised from any thread, by properties, the snapshot signal or a
// size change. process reads all three and clears them together once per frame.
struct _GstQuexalBackground {
    GstQuexalFilter parent;
    // Guarded by the object lock.
    Settings settings;
    gboolean reference_pending;  // take the reference before the next frame
    // This flag only has an effect together with reference_pending, because process reads it only
    // inside the reference branch.
    gboolean snapshot_pending;   // ... from that frame, whatever `reference` says
    gboolean source_pending;     // hand the source over before the next frame
    // Streaming thread only.
    gboolean has_source;
    // Limits the missing-background warning to one per source or blur change instead of one per
    // frame.
    gboolean warned_no_source;
};

G_DEFINE_TYPE(GstQuexalBackground, gst_quexal_background, GST_TYPE_QUEXAL_FILTER)

static void gst_quexal_background_set_property(GObject* object, guint id, const GValue* value,
                                               GParamSpec* pspec) {
    // set_property only records values and raises flags under the lock; the session is changed
    // later on the streaming thread. Halo colour, cut line and exposure compensation are read on
    // every frame, so they need no pending flag.
    GstQuexalBackground* self = GST_QUEXAL_BACKGROUND(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_SOURCE:
            g_free(self->settings.source);
            self->settings.source = g_value_dup_string(value);
            self->source_pending = TRUE;
            break;
        case PROP_REFERENCE:
            g_free(self->settings.reference);
            self->settings.reference = g_value_dup_string(value);
            self->reference_pending = TRUE;
            break;
        case PROP_HALO_COLOUR: self->settings.halo_colour = g_value_get_int(value); break;
        case PROP_CUT_LINE: self->settings.cut_line = g_value_get_int(value); break;
        case PROP_EXPOSURE_COMPENSATION:
            self->settings.exposure_compensation = g_value_get_boolean(value);
            break;
        case PROP_SEGMENTATION:
            self->settings.segmentation = g_value_get_enum(value);
            // Back to the reference differencing, the empty scene is needed again.
            self->reference_pending = TRUE;
            // The source is handed over again after the new segmentation and any reference are in
            // place, for the reason given in process.
            self->source_pending = TRUE;
            break;
        case PROP_BLUR:
            self->settings.blur = g_value_get_int(value);
            // Turning blur on or off, or changing its strength, resends the background through
            // set_blur or set_source on the next frame.
            self->source_pending = TRUE;
            break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_quexal_background_get_property(GObject* object, guint id, GValue* value,
                                               GParamSpec* pspec) {
    GstQuexalBackground* self = GST_QUEXAL_BACKGROUND(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        // An unset string property is read back as NULL.
        case PROP_SOURCE: g_value_set_string(value, self->settings.source); break;
        case PROP_REFERENCE: g_value_set_string(value, self->settings.reference); break;
        case PROP_HALO_COLOUR: g_value_set_int(value, self->settings.halo_colour); break;
        case PROP_CUT_LINE: g_value_set_int(value, self->settings.cut_line); break;
        case PROP_EXPOSURE_COMPENSATION:
            g_value_set_boolean(value, self->settings.exposure_compensation);
            break;
        case PROP_SEGMENTATION: g_value_set_enum(value, self->settings.segmentation); break;
        case PROP_BLUR: g_value_set_int(value, self->settings.blur); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

// Handler for the snapshot signal. It takes the next frame as the empty scene even if a reference
// picture is named. It only matters with segmentation=reference; otherwise process clears the
// flags without using them.
static void gst_quexal_background_snapshot(GstQuexalBackground* self) {
    GST_OBJECT_LOCK(self);
    self->snapshot_pending = TRUE;
    self->reference_pending = TRUE;
    GST_OBJECT_UNLOCK(self);
}

// Turns the library's answer into the gboolean the reference helpers return; any code other than
// QX_DONE is reported through the filter's refusal path.
static gboolean snapshot_taken(GstQuexalFilter* filter, gint32 code) {
    if (code == QX_DONE) return TRUE;
    gst_quexal_filter_refused(filter, "qx_get_bkg_snapshot", code);
    return FALSE;
}

// The reference picture, stretched to the frame size if it was taken at
// another; FALSE after posting an error.
static gboolean take_reference_picture(GstQuexalBackground* self, const gchar* path) {
    GstQuexalFilter* filter = GST_QUEXAL_FILTER(self);
    cv::Mat picture =
        gst_quexal_read_picture(GST_ELEMENT(self), path, cv::IMREAD_COLOR, "reference picture");
    if (picture.empty()) return FALSE;
    // The reference must match the frame size. For example, a 1920x1080 picture on a 1280x720
    // stream is shrunk with INTER_AREA, the interpolation suited to shrinking.
    const cv::Size frame(gst_quexal_filter_width(filter), gst_quexal_filter_height(filter));
    if (picture.size() != frame) {
        GST_INFO_OBJECT(self, "reference %dx%d stretched to %dx%d", picture.cols, picture.rows,
                        frame.width, frame.height);
        cv::resize(picture, picture, frame, 0, 0, cv::INTER_AREA);
    }
    // The picture is read as 3-channel BGR. With 4-byte pixels an alpha channel is added, so that
    // it has the same byte layout as the frames it is compared with.
    if (gst_quexal_filter_pixel_bytes(filter) == 4)
        cv::cvtColor(picture, picture, cv::COLOR_BGR2BGRA);  // the frames' layout
    // qx_get_bkg_snapshot receives a bare pointer and a width and height but no row stride, so the
    // rows must be packed; clone makes a continuous copy.
    if (!picture.isContinuous()) picture = picture.clone();
    const gint32 code = qx_get_bkg_snapshot(gst_quexal_filter_session(filter), picture.data,
                                            frame.width, frame.height, 0);
    return snapshot_taken(filter, code);
}

// Uses the current frame as the empty scene. process calls this before qx_process_bkg runs on that
// frame.
static gboolean take_reference_frame(GstQuexalBackground* self, const guint8* frame) {
    GstQuexalFilter* filter = GST_QUEXAL_FILTER(self);
    const gint32 code =
        qx_get_bkg_snapshot(gst_quexal_filter_session(filter), frame,
                            gst_quexal_filter_width(filter), gst_quexal_filter_height(filter), 0);
    return snapshot_taken(filter, code);
}

// A file OpenCV reads as a picture is a still background; any other file
// goes to the library's looping video reader.
static gboolean set_source(GstQuexalBackground* self, const gchar* path) {
    // has_source and the warning are reset first, so every failure path below leaves has_source
    // FALSE and the warning ready to be posted again.
    QxSession* session = gst_quexal_filter_session(GST_QUEXAL_FILTER(self));
    self->has_source = FALSE;
    self->warned_no_source = FALSE;
    // An unset or empty source is not an error. has_source stays FALSE, so process warns once and
    // lets frames through unchanged.
    if (path == nullptr || *path == '\0') {
        qx_set_bkg(session, "", QX_BKG_VIDEO, 0, 0, 0);  // stops a playing video
        return TRUE;
    }
    // This rejects missing paths and directories before either reader tries them.
    if (!g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No background source \"%s\"", path),
                          ("source must name a picture or a video file"));
        return FALSE;
    }
    gint32 code;
    // A file OpenCV has a decoder for goes the picture route; everything else is passed by path to
    // the library's video reader.
    if (cv::haveImageReader(path)) {
        cv::Mat picture = gst_quexal_read_picture(GST_ELEMENT(self), path, cv::IMREAD_COLOR,
                                                  "background picture");
        if (picture.empty()) return FALSE;
        if (!picture.isContinuous()) picture = picture.clone();
        // The picture is passed at its own size. Unlike the reference, it is not stretched to the
        // frame here.
        code = qx_set_bkg(session, picture.data, QX_BKG_PICTURE, picture.cols, picture.rows, 0);
    } else {
        code = qx_set_bkg(session, path, QX_BKG_VIDEO, 0, 0, 0);
    }
    if (code != QX_DONE) {
        GST_ELEMENT_ERROR(
            self, RESOURCE, OPEN_READ, ("Cannot use \"%s\" as a background", path),
            ("it is neither a picture OpenCV reads nor a video it plays (qx_set_bkg answered %d)",
             code));
        return FALSE;
    }
    self->has_source = TRUE;
    return TRUE;
}

// The blurred camera as the background; FALSE after posting an error.
static gboolean set_blur(GstQuexalBackground* self, gint strength) {
    // has_source follows the result directly. The warning flag is reset so that a later loss of
    // background is reported again.
    const gint32 code = qx_set_bkg_blur(gst_quexal_filter_session(GST_QUEXAL_FILTER(self)), strength);
    self->has_source = code == QX_DONE;
    self->warned_no_source = FALSE;
    if (code == QX_DONE) return TRUE;
    GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Cannot blur the background"),
                      ("qx_set_bkg_blur answered %d: %s", code, qx_result_text("set_bkg_blur", code)));
    return FALSE;
}

static GstFlowReturn gst_quexal_background_process(GstQuexalFilter* filter, guint8* frame) {
    GstQuexalBackground* self = GST_QUEXAL_BACKGROUND(filter);
    GST_OBJECT_LOCK(self);
    // Everything is copied under the lock, with the strings duplicated, so set_property on another
    // thread can free the old strings without affecting this frame. The flags are cleared in the
    // same critical section, so a change that arrives after the unlock raises them again for the
    // next frame.
    const gboolean reference_pending = self->reference_pending;
    const gboolean snapshot_pending = self->snapshot_pending;
    const gboolean source_pending = self->source_pending;
    gchar* reference = g_strdup(self->settings.reference);
    gchar* source = g_strdup(self->settings.source);
    const gint halo_colour = self->settings.halo_colour;
    const gint cut_line = self->settings.cut_line;
    const gboolean exposure_compensation = self->settings.exposure_compensation;
    const gint segmentation = self->settings.segmentation;
    const gint blur = self->settings.blur;
    self->reference_pending = self->snapshot_pending = self->source_pending = FALSE;
    GST_OBJECT_UNLOCK(self);

    // The segmentation first, then the reference (the person segmentation
    // takes none): the library takes a source only once it is ready.
    QxSession* session = gst_quexal_filter_session(filter);
    // The segmentation is sent on every frame, before any reference or source, so the library
    // knows the mode before it is given either.
    qx_set_option(session, "segmentation", segmentation);
    gboolean ready = TRUE;
    if (reference_pending && segmentation == QX_SEGMENTATION_REFERENCE) {
        // For example, with reference unset the frame itself becomes the empty scene. With
        // reference=empty.png and a pending snapshot, the frame still wins.
        const bool from_frame = snapshot_pending || reference == nullptr || *reference == '\0';
        ready = from_frame ? take_reference_frame(self, frame)
                           : take_reference_picture(self, reference);
    }
    // Blur takes priority over the source. With blur=20 and source=beach.jpg the background is the
    // blurred camera, and beach.jpg is not loaded.
    if (ready && source_pending) ready = blur != kNoBlur ? set_blur(self, blur) : set_source(self, source);
    g_free(reference);
    g_free(source);
    // The flags were already cleared, so a failed reference or source is not retried until a
    // property, the snapshot signal or a size change raises them again.
    if (!ready) return GST_FLOW_ERROR;

    // Without a background, returning GST_FLOW_OK keeps the pipeline running and passes the frame
    // through untouched.
    if (!self->has_source) {
        if (!self->warned_no_source)
            GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS,
                                ("quexalbackground has no background to show"),
                                ("set source=FILE (a picture or a video) or blur=N"));
        self->warned_no_source = TRUE;
        return GST_FLOW_OK;
    }
    // An option the session checks cheaply: set every frame, it follows the
    // property from the next frame on.
    qx_set_option(gst_quexal_filter_session(filter), "exposure_compensation",
                  exposure_compensation ? 1 : 0);
    // Any value other than -1 draws a halo, including 0 (black). The colour is converted by
    // qx_halo_color only when a halo is drawn.
    const gboolean halo = halo_colour != kNoHalo;
    const gint32 code = qx_process_bkg(gst_quexal_filter_session(filter), frame, halo ? 1 : 0,
                                       halo ? qx_halo_color(halo_colour) : 0, cut_line, 0);
    switch (code) {
        case QX_DONE: return GST_FLOW_OK;
        // This result is treated as success, and the frame goes on downstream.
        case QX_BKG_LITTLE_BACKGROUND:
            GST_LOG_OBJECT(self, "under 15 %% of the frame was background");
            return GST_FLOW_OK;
        case QX_BKG_NO_SOURCE:
            // A video source delivers its first frame a moment after it is set.
            GST_LOG_OBJECT(self, "no background frame yet; the frame passes unchanged");
            return GST_FLOW_OK;
        // Any other code is reported through the refusal path, whose return value becomes this
        // frame's flow result.
        default: return gst_quexal_filter_refused(filter, "qx_process_bkg", code);
    }
}

// A new size: the library dropped its reference and source, so both are
// given again, the reference from the next frame unless a picture is named.
static void gst_quexal_background_size_changed(GstQuexalFilter* filter) {
    // Both flags are raised under the lock like the other writers. has_source is cleared outside
    // it because only the streaming thread uses that field.
    GstQuexalBackground* self = GST_QUEXAL_BACKGROUND(filter);
    GST_OBJECT_LOCK(self);
    self->reference_pending = TRUE;
    self->source_pending = TRUE;
    GST_OBJECT_UNLOCK(self);
    self->has_source = FALSE;
}

static void gst_quexal_background_finalize(GObject* object) {
    GstQuexalBackground* self = GST_QUEXAL_BACKGROUND(object);
    // These strings were duplicated in set_property; the copies process makes are freed within
    // each frame.
    g_free(self->settings.source);
    g_free(self->settings.reference);
    G_OBJECT_CLASS(gst_quexal_background_parent_class)->finalize(object);
}

static void install_properties(GObjectClass* object_class) {
    // GST_PARAM_MUTABLE_PLAYING allows changes while the pipeline is playing; the pending flags
    // carry each change into the next frame.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object_class, PROP_SOURCE,
        g_param_spec_string("source", "Source",
                            "The new background: a picture, or a video file played in a loop",
                            nullptr, flags));
    g_object_class_install_property(
        object_class, PROP_REFERENCE,
        g_param_spec_string(
            "reference", "Reference",
            "A picture of the empty scene; unset, the first frame is taken as the empty scene",
            nullptr, flags));
    g_object_class_install_property(
        object_class, PROP_HALO_COLOUR,
        g_param_spec_int(
            "halo-colour", "Halo colour",
            "Colour of a halo round the person, 0xRRGGBB; -1 for none (a feathered edge)", kNoHalo,
            kMaxColour, kNoHalo, flags));
    g_object_class_install_property(
        object_class, PROP_CUT_LINE,
        g_param_spec_int(
            "cut-line", "Cut line",
            "The scene below this line (in percent of the height from the top) is kept as it is, "
            "such as a desk; 0 for none",
            kNoCutLine, kMaxCutLine, kNoCutLine, flags));
    // The enum type for the segmentation property is built from the library's list of segmentation
    // names.
    const GType segmentations =
        gst_quexal_enum_type("GstQuexalSegmentation", QX_NAMES_SEGMENTATIONS, nullptr);
    g_object_class_install_property(
        object_class, PROP_SEGMENTATION,
        g_param_spec_enum("segmentation", "Segmentation",
                          "How the person is found: reference (differences from the empty scene, "
                          "taken from the first frame or the reference picture) or person (a "
                          "neural segmentation: no empty scene is taken, the camera may move)",
                          segmentations, QX_SEGMENTATION_REFERENCE, flags));
    // Marks the enum type as part of the plugin's API, so it is documented along with the element.
    gst_type_mark_as_plugin_api(segmentations, static_cast<GstPluginAPIFlags>(0));
    g_object_class_install_property(
        object_class, PROP_BLUR,
        g_param_spec_int("blur", "Blur",
                         "The camera's own frame blurred as the background, 1 (barely) to 100 "
                         "(unrecognisable), the person left out of the blur; 0 for the source",
                         kNoBlur, QX_BKG_BLUR_MAX, kNoBlur, flags));
    // The install order does not matter, because each property carries its explicit id from the
    // enum.
    g_object_class_install_property(
        object_class, PROP_EXPOSURE_COMPENSATION,
        g_param_spec_boolean(
            "exposure-compensation", "Exposure compensation",
            "Follow the camera's own exposure changes since the empty scene was taken", FALSE,
            flags));
}

static void gst_quexal_background_class_init(GstQuexalBackgroundClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = gst_quexal_background_set_property;
    object_class->get_property = gst_quexal_background_get_property;
    object_class->finalize = gst_quexal_background_finalize;
    install_properties(object_class);

    // g_signal_emit_by_name(element, "snapshot") takes the next frame as the
    // empty scene.
    signals[SIGNAL_SNAPSHOT] = g_signal_new_class_handler(
        "snapshot", G_TYPE_FROM_CLASS(klass),
        static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
        G_CALLBACK(gst_quexal_background_snapshot), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);

    // Hooks into the base filter: process handles each frame, and size_changed reacts to a new
    // frame size.
    GST_QUEXAL_FILTER_CLASS(klass)->process = gst_quexal_background_process;
    GST_QUEXAL_FILTER_CLASS(klass)->size_changed = gst_quexal_background_size_changed;
    gst_quexal_filter_class_set_metadata(
        GST_ELEMENT_CLASS(klass), "Quexal background",
        "Replaces the scene behind the person with a picture, a looping video or the camera's own "
        "frame blurred. With segmentation=reference the empty scene is the reference picture, or "
        "else the first frame (step out of view when it starts); the snapshot action signal takes "
        "the next frame instead. With segmentation=person no empty scene is needed.",
        "v4l2src ! videoconvert ! video/x-raw,format=BGR ! quexalbackground source=beach.jpg "
        "halo-colour=0xFFFF00 ! videoconvert ! autovideosink");
}

static void gst_quexal_background_init(GstQuexalBackground* self) {
    // The instance starts zero-filled, so the strings start as NULL and blur as kNoBlur. The halo
    // colour must be set explicitly, because zero would mean a black halo.
    self->settings.halo_colour = kNoHalo;
    self->settings.cut_line = kNoCutLine;
    // Both flags start raised, so the first frame sets the reference (when segmentation=reference)
    // and the background.
    self->reference_pending = TRUE;
    self->source_pending = TRUE;
}
