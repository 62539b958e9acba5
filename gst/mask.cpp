// quexalmask: a picture that follows the face (a hat, glasses, a nose), or
// the eye band pixelated or blurred.
#include <opencv2/imgcodecs.hpp>

#include "elements.h"
#include "picture_file.h"

namespace {

// These are the property ids. PROP_0 holds the value 0, which GObject does not accept as a
// property id.
enum {
    PROP_0,
    PROP_PICTURE,
    PROP_KIND,
    PROP_EYES,
    PROP_MIN_FACE,
    PROP_ASYNC_DETECT,
    PROP_FACE_DETECTOR,
    PROP_MAX_FACES
};

// min-face 0 keeps the library's own smallest face (about 22 % of the width).
constexpr gint kLibraryMinFace = 0, kMinFaceLow = 10, kMinFaceHigh = 1000;

// The library's default kind (a hat) and no eye band.
constexpr gint kDefaultKind = 1;
// Drawing the picture is the default for eyes. When no picture of the user's is registered,
// process then passes frames unchanged and warns once.
constexpr gint kDefaultEyes = QX_MASK_DRAW_PICTURE;

// The kinds by the library's names, and by the names this element gave
// them before, which pipelines may still use.
GType mask_kind_get_type() {
    // The older nicks come after the library's names, so each value is still shown by its library
    // name. The zero entry ends the list, because gst_quexal_enum_type counts aliases up to a null
    // nick.
    static const GEnumValue older[] = {
        {1, "Above the face (older name of hat)", "above-face"},
        {2, "On the face point (older name of glasses)", "on-face"},
        {3, "Below the eyes (older name of nose)", "below-eyes"},
        {4, "On the eyes (older name of eyes)", "on-eyes"},
        {0, nullptr, nullptr},
    };
    // gst_quexal_enum_type first looks the type up by name, so the second call, in class_init's
    // gst_type_mark_as_plugin_api, returns the same type instead of registering it twice.
    return gst_quexal_enum_type("GstQuexalMaskKind", QX_NAMES_MASK_KINDS, older);
}

GType face_detector_get_type() {
    return gst_quexal_enum_type("GstQuexalFaceDetector", QX_NAMES_FACE_DETECTORS, nullptr);
}

GType eye_band_get_type() {
    return gst_quexal_enum_type("GstQuexalEyeBand", QX_NAMES_MASK_MODES, nullptr);
}

// The one picture size of a kind (the library's).
cv::Size picture_size_of(gint kind) {
    // The size comes from the library for each kind. By the picture property's blurb, kind 1 takes
    // 200x190 and kind 3 takes 100x90.
    gint32 width = 0, height = 0;
    qx_mask_picture_size(kind, &width, &height);
    return {width, height};
}

}  // namespace

// The fields split by thread. Properties are written by setters under the object lock, and process
// reads them as one snapshot under the same lock. The has_picture and warning flags are touched
// only from start and the streaming thread.
struct _GstQuexalMask {
    GstQuexalFilter parent;
    // Guarded by the object lock.
    gchar* picture;
    gint kind;
    gint eyes;
    gint min_face;
    gboolean async_detect;
    gint face_detector;
    gint max_faces;
    // Set by start, by init and by the picture and kind setters. Process clears it when it takes
    // its snapshot and then registers the picture once.
    gboolean picture_changed;  // picture or kind set since the last frame
    // Streaming thread only.
    gboolean has_picture;  // a picture of the user's is registered
    // Each warning is posted once per run; start clears both flags.
    gboolean warned_idle;
    gboolean warned_max_faces;
};

G_DEFINE_TYPE(GstQuexalMask, gst_quexal_mask, GST_TYPE_QUEXAL_FILTER)

static void gst_quexal_mask_set_property(GObject* object, guint id, const GValue* value,
                                         GParamSpec* pspec) {
    GstQuexalMask* self = GST_QUEXAL_MASK(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        // The setter only stores the new path. Registration waits for the next frame on the
        // streaming thread, because it needs the session and may post errors.
        case PROP_PICTURE:
            g_free(self->picture);
            self->picture = g_value_dup_string(value);
            self->picture_changed = TRUE;
            break;
        // A new kind also forces registration again, because the picture size the library takes
        // depends on the kind.
        case PROP_KIND:
            self->kind = g_value_get_enum(value);
            self->picture_changed = TRUE;
            break;
        // These values are only stored here; process passes them to the session on every frame.
        case PROP_EYES: self->eyes = g_value_get_enum(value); break;
        case PROP_MIN_FACE: self->min_face = g_value_get_int(value); break;
        case PROP_ASYNC_DETECT: self->async_detect = g_value_get_boolean(value); break;
        case PROP_FACE_DETECTOR: self->face_detector = g_value_get_enum(value); break;
        case PROP_MAX_FACES: self->max_faces = g_value_get_int(value); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_quexal_mask_get_property(GObject* object, guint id, GValue* value,
                                         GParamSpec* pspec) {
    GstQuexalMask* self = GST_QUEXAL_MASK(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_PICTURE: g_value_set_string(value, self->picture); break;
        case PROP_KIND: g_value_set_enum(value, self->kind); break;
        case PROP_EYES: g_value_set_enum(value, self->eyes); break;
        case PROP_MIN_FACE: g_value_set_int(value, self->min_face); break;
        case PROP_ASYNC_DETECT: g_value_set_boolean(value, self->async_detect); break;
        case PROP_FACE_DETECTOR: g_value_set_enum(value, self->face_detector); break;
        case PROP_MAX_FACES: g_value_set_int(value, self->max_faces); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

// Without a picture of the user's, a clear one of the kind's size is
// registered: the library draws nothing with it, and the eye band modes,
// which need a registered picture, work.
static gboolean register_clear_picture(GstQuexalMask* self, gint kind) {
    // An all-zero CV_8UC4 picture has alpha 0 everywhere, so nothing shows. Its size must match
    // the kind, just as a user's picture must.
    const cv::Mat clear = cv::Mat::zeros(picture_size_of(kind), CV_8UC4);
    const gint32 code =
        qx_set_mask_image(gst_quexal_filter_session(GST_QUEXAL_FILTER(self)), clear.data,
                          clear.cols, clear.rows, kind, QX_MASK_MAGIC, 0, 0);
    // On a refusal the error is posted here, and the caller's FALSE makes process return
    // GST_FLOW_ERROR.
    if (code == QX_DONE) return TRUE;
    gst_quexal_filter_refused(GST_QUEXAL_FILTER(self), "qx_set_mask_image", code);
    return FALSE;
}

static gboolean register_picture(GstQuexalMask* self, const gchar* path, gint kind) {
    // The flag is cleared first, so a failed read, a wrong format or a wrong size leaves the
    // element with no picture of the user's. The clear picture also leaves the flag FALSE.
    self->has_picture = FALSE;
    // A null or empty path, which is the property's default, gets the clear picture.
    if (path == nullptr || *path == '\0') return register_clear_picture(self, kind);

    const cv::Mat picture =
        gst_quexal_read_picture(GST_ELEMENT(self), path, cv::IMREAD_UNCHANGED, "mask picture");
    if (picture.empty()) return FALSE;
    // Only 8-bit, 4-channel images pass. A 3-channel JPEG (3 channels of 1 byte) or a 16-bit PNG
    // (4 channels of 2 bytes) is rejected with those numbers in the message.
    if (picture.type() != CV_8UC4) {
        GST_ELEMENT_ERROR(
            self, RESOURCE, SETTINGS, ("Mask picture \"%s\" has no alpha channel", path),
            ("quexalmask takes a PNG with alpha, 8 bits a channel (this one has %d channels "
             "of %d bytes)",
             picture.channels(), static_cast<int>(picture.elemSize1())));
        return FALSE;
    }
    // The expected size is used only to tell the user what the kind takes.
    const cv::Size wanted = picture_size_of(kind);
    // The size is checked against the kind with a null session, before anything is registered in
    // the element's session.
    const gint32 fits =
        qx_test_mask_image(nullptr, picture.cols, picture.rows, kind, QX_MASK_MAGIC, 0, 0);
    if (fits != QX_DONE) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                          ("Mask picture \"%s\" is %dx%d; kind %d takes %dx%d", path, picture.cols,
                           picture.rows, kind, wanted.width, wanted.height),
                          ("qx_test_mask_image answered %d", fits));
        return FALSE;
    }
    // qx_set_mask_image receives no row stride, so a Mat whose rows are not contiguous is cloned
    // into one contiguous block first.
    const cv::Mat packed = picture.isContinuous() ? picture : picture.clone();
    const gint32 code =
        qx_set_mask_image(gst_quexal_filter_session(GST_QUEXAL_FILTER(self)), packed.data,
                          packed.cols, packed.rows, kind, QX_MASK_MAGIC, 0, 0);
    if (code != QX_DONE) {
        gst_quexal_filter_refused(GST_QUEXAL_FILTER(self), "qx_set_mask_image", code);
        return FALSE;
    }
    // has_picture becomes TRUE only once the library has accepted the user's picture.
    self->has_picture = TRUE;
    return TRUE;
}

static GstFlowReturn gst_quexal_mask_process(GstQuexalFilter* filter, guint8* frame) {
    GstQuexalMask* self = GST_QUEXAL_MASK(filter);
    GST_OBJECT_LOCK(self);
    // The path is copied only when it will be registered, and it is freed after registration.
    gchar* path = self->picture_changed ? g_strdup(self->picture) : nullptr;
    const gboolean picture_changed = self->picture_changed;
    const gint kind = self->kind;
    const gint eyes = self->eyes;
    const gint min_face = self->min_face;
    const gboolean async_detect = self->async_detect;
    const gint face_detector = self->face_detector;
    const gint max_faces = self->max_faces;
    // picture_changed is cleared inside the lock. A property set while this frame registers sets
    // it again, and the next frame picks it up.
    self->picture_changed = FALSE;
    GST_OBJECT_UNLOCK(self);

    // Registration runs with the lock released, so reading the file and posting errors never hold
    // the object lock. When nothing changed, the || skips it.
    const gboolean registered = !picture_changed || register_picture(self, path, kind);
    g_free(path);
    if (!registered) return GST_FLOW_ERROR;

    // Drawing a picture with none of the user's registered would change nothing. The frame passes
    // with GST_FLOW_OK and one warning is posted per run.
    if (eyes == QX_MASK_DRAW_PICTURE && !self->has_picture) {
        if (!self->warned_idle)
            GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("quexalmask has nothing to draw"),
                                ("set picture=FILE.png, or eyes=pixelate or eyes=blur"));
        self->warned_idle = TRUE;
        return GST_FLOW_OK;
    }
    // Options the session checks cheaply: set every frame, they follow the
    // properties from the next frame on.
    QxSession* session = gst_quexal_filter_session(filter);
    // Values below 10 (0, or 1 to 9, which the property accepts) give the library's default. For
    // example, 5 gives the default, while 100 asks for faces at least a tenth of the frame wide.
    qx_set_option(session, "min_face_permille",
                  min_face >= kMinFaceLow ? min_face : QX_MIN_FACE_DEFAULT);
    qx_set_option(session, "async_detect", async_detect ? 1 : 0);
    // The detector before the number of faces: the cascades follow one.
    qx_set_option(session, "face_detector", face_detector);
    // When the library does not answer QX_OPTION_SET (the blurb's case is max-faces above 1 with
    // cascades), the frame is still processed and one warning is posted.
    if (qx_set_option(session, "max_faces", max_faces) != QX_OPTION_SET && !self->warned_max_faces) {
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("quexalmask draws on one face only"),
                            ("max-faces=%d needs face-detector=neural", max_faces));
        self->warned_max_faces = TRUE;
    }
    const gint32 code = qx_process_mask(session, frame, eyes, 0);
    return code == QX_DONE ? GST_FLOW_OK
                           : gst_quexal_filter_refused(filter, "qx_process_mask", code);
}

// A stopped element registers its picture again on the next run, in the
// session made for it.
static gboolean gst_quexal_mask_start(GstBaseTransform* trans) {
    // Start runs before the base start creates a new session. Setting picture_changed makes the
    // first frame register the picture, or the clear one, in that new session.
    GstQuexalMask* self = GST_QUEXAL_MASK(trans);
    // picture_changed is shared with the setters, so it is set under the lock. The other three
    // flags belong to the streaming thread and are reset without it.
    GST_OBJECT_LOCK(self);
    self->picture_changed = TRUE;
    GST_OBJECT_UNLOCK(self);
    self->has_picture = FALSE;
    self->warned_idle = FALSE;
    self->warned_max_faces = FALSE;
    return GST_BASE_TRANSFORM_CLASS(gst_quexal_mask_parent_class)->start(trans);
}

static void gst_quexal_mask_finalize(GObject* object) {
    // Only the path is owned here; the base finalize releases the session.
    g_free(GST_QUEXAL_MASK(object)->picture);
    G_OBJECT_CLASS(gst_quexal_mask_parent_class)->finalize(object);
}

static void gst_quexal_mask_class_init(GstQuexalMaskClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = gst_quexal_mask_set_property;
    object_class->get_property = gst_quexal_mask_get_property;
    object_class->finalize = gst_quexal_mask_finalize;
    // Each property may change while playing; process applies the new value from the next frame.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object_class, PROP_PICTURE,
        g_param_spec_string(
            "picture", "Picture",
            "PNG with alpha to draw on the face: 200x190 for kinds 1, 2 and 8, 100x90 for "
            "kinds 3 and 4",
            nullptr, flags));
    g_object_class_install_property(
        object_class, PROP_KIND,
        g_param_spec_enum("kind", "Kind",
                          "Where the picture sits (a name or the library's kind number)",
                          mask_kind_get_type(), kDefaultKind, flags));
    g_object_class_install_property(
        object_class, PROP_EYES,
        g_param_spec_enum("eyes", "Eyes", "Obscure the eye band instead of drawing the picture",
                          eye_band_get_type(), kDefaultEyes, flags));
    // The range is 0 to 1000 with 0 as the default, meaning the library's own smallest face.
    g_object_class_install_property(
        object_class, PROP_MIN_FACE,
        g_param_spec_int(
            "min-face", "Smallest face",
            "Smallest face width looked for, in thousandths of the frame width (100 finds faces at "
            "arm's length); 0 for the library's own, about 22 % of the width",
            kLibraryMinFace, kMinFaceHigh, kLibraryMinFace, flags));
    // (Values 1 to 9 are taken as 0.)
    g_object_class_install_property(
        object_class, PROP_ASYNC_DETECT,
        g_param_spec_boolean(
            "async-detect", "Detect beside the stream",
            "Look for the face on a thread of the element's own, so that no frame waits for "
            "a detection (frames before the first one pass unchanged)",
            FALSE, flags));
    g_object_class_install_property(
        object_class, PROP_FACE_DETECTOR,
        g_param_spec_enum("face-detector", "Face detector",
                          "How faces are found: cascades (one upright face in good light) or "
                          "neural (faces turned, tilted, dim or partly covered; the picture "
                          "placed on the face's landmarks)",
                          face_detector_get_type(), QX_FACE_DETECTOR_CASCADES, flags));
    // The range is 1 to QX_MAX_FACES_LIMIT, default 1. A value above 1 draws on several faces only
    // with the neural detector; otherwise process warns once.
    g_object_class_install_property(
        object_class, PROP_MAX_FACES,
        g_param_spec_int("max-faces", "Most faces",
                         "With face-detector=neural, draw on up to this many faces",
                         1, QX_MAX_FACES_LIMIT, 1, flags));

    // The override chains to the base start, which creates the session.
    GST_BASE_TRANSFORM_CLASS(klass)->start = gst_quexal_mask_start;
    GST_QUEXAL_FILTER_CLASS(klass)->process = gst_quexal_mask_process;
    gst_quexal_filter_class_set_metadata(GST_ELEMENT_CLASS(klass), "Quexal face mask",
                                         "Draws a picture that follows the face (a hat, glasses, a "
                                         "nose), or pixelates or blurs the eye "
                                         "band. Frames without a face pass unchanged.",
                                         "v4l2src ! videoconvert ! video/x-raw,format=BGR ! "
                                         "quexalmask picture=hat_200x190.png kind=1 ! "
                                         "videoconvert ! autovideosink");
    // The three enum types are marked as plugin API, as the base does for its mode type, so
    // gst-inspect-1.0 can describe them.
    gst_type_mark_as_plugin_api(mask_kind_get_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(eye_band_get_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(face_detector_get_type(), static_cast<GstPluginAPIFlags>(0));
}

// These properties are not construct properties, so init sets the same defaults as the param
// specs. min_face and async_detect stay at the zeroed instance's 0 and FALSE. picture_changed
// starts TRUE so the first frame registers a picture.
static void gst_quexal_mask_init(GstQuexalMask* self) {
    self->kind = kDefaultKind;
    self->eyes = kDefaultEyes;
    self->face_detector = QX_FACE_DETECTOR_CASCADES;
    self->max_faces = 1;
    self->picture_changed = TRUE;
}
