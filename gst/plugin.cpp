// The quexal plugin: one element per effect family.
#include "elements.h"

// The elements are registered in turn, and the first failure stops the loop. plugin_init then
// returns FALSE and the plugin does not load.
static gboolean plugin_init(GstPlugin* plugin) {
    // The abstract base is not itself an element. It is marked as plugin API because its mode
    // property shows on the colour and lens elements.
    gst_type_mark_as_plugin_api(GST_TYPE_QUEXAL_FILTER, static_cast<GstPluginAPIFlags>(0));
    const struct {
        const gchar* name;
        GType type;
    } elements[] = {
        {"quexalcolour", GST_TYPE_QUEXAL_COLOUR},
        {"quexallens", GST_TYPE_QUEXAL_LENS},
        {"quexalfire", GST_TYPE_QUEXAL_FIRE},
        {"quexalmask", GST_TYPE_QUEXAL_MASK},
        {"quexalbackground", GST_TYPE_QUEXAL_BACKGROUND},
    };
    for (const auto& element : elements)
        if (!gst_element_register(plugin, element.name, GST_RANK_NONE, element.type)) return FALSE;
    return TRUE;
}

// The plugin's name, description, version and licence come from here.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quexal,
                  "Real-time video effects: face mask, background, lens, colour and fire",
                  plugin_init, QUEXAL_VERSION, "Apache 2.0", "Quexal", "Quexal")
