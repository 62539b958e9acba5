// GstQuexalFilter: the abstract base of every Quexal element. It owns one
// library session, initialises it for each negotiated frame size (rows top
// first), hands the subclass packed frames (BGR, or BGRx/BGRA, as the
// session takes them) whatever the buffer's row stride, and turns library
// refusals into bus messages.
#pragma once

#include <gst/video/gstvideofilter.h>

#include "quexal/quexal.h"

G_BEGIN_DECLS

#define GST_TYPE_QUEXAL_FILTER (gst_quexal_filter_get_type())
G_DECLARE_DERIVABLE_TYPE(GstQuexalFilter, gst_quexal_filter, GST, QUEXAL_FILTER, GstVideoFilter)

struct _GstQuexalFilterClass {
    GstVideoFilterClass parent_class;

    // Called on the streaming thread after the session was initialised
    // for a new frame size; the library has then forgotten its background
    // reference and source (not its mask picture). Optional.
    void (*size_changed)(GstQuexalFilter* filter);

    // Rewrites one packed (width * pixel bytes a row), top-row-first frame
    // of the negotiated size and format. Required.
    GstFlowReturn (*process)(GstQuexalFilter* filter, guint8* frame);
};

// Gives the element class a "mode" property whose values are the library's
// list `list` (QX_NAMES_COLOR_MODES, ...), by name or number. Call from
// class_init of a subclass that has no properties of its own (the base
// class handles this one); process reads it with gst_quexal_filter_mode.
void gst_quexal_filter_class_install_mode(GstQuexalFilterClass* klass, const gchar* enum_name,
                                          gint32 list, gint default_mode, const gchar* blurb);

// A GLib enum type whose values are the library's list `list`, named as the
// library names them; `aliases` (ending in a zero entry, may be null) adds
// other nicks for the same values, such as older spellings.
GType gst_quexal_enum_type(const gchar* enum_name, gint32 list, const GEnumValue* aliases);

// The element's current mode (see above).
gint gst_quexal_filter_mode(GstQuexalFilter* filter);

// The session the element owns; valid from start to stop.
QxSession* gst_quexal_filter_session(GstQuexalFilter* filter);

// The negotiated frame size.
gint gst_quexal_filter_width(GstQuexalFilter* filter);
gint gst_quexal_filter_height(GstQuexalFilter* filter);
// Bytes a pixel of the negotiated format: 3 (BGR) or 4 (BGRx, BGRA).
gint gst_quexal_filter_pixel_bytes(GstQuexalFilter* filter);

// Posts an element error for a library call that answered `code` and
// answers GST_FLOW_ERROR.
GstFlowReturn gst_quexal_filter_refused(GstQuexalFilter* filter, const gchar* call, gint code);

// Sets the element metadata with the caps every Quexal element takes; the
// description ends with an example pipeline for gst-inspect-1.0.
void gst_quexal_filter_class_set_metadata(GstElementClass* klass, const gchar* long_name,
                                          const gchar* description, const gchar* example);

// The folder holding QXdata (the face cascades), as the library's init
// wants it: $QUEXAL_DATA when set, else the data folder that belongs with
// the plugin file (the build folder in a build tree, share/quexal once
// installed).
gchar* gst_quexal_data_folder(void);

G_END_DECLS
