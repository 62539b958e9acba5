// Where the plugin finds QXdata. This file is built twice: once for the
// plugin in the build tree (the build folder beside it) and once for the
// installed plugin (share/quexal of its prefix), so that an installed
// plugin never reads the build folder. The lookup is the plugin hosts' own
// (host/data_folder.h): QUEXAL_DATA, else the folder relative to the
// plugin file, so that an installation moved to another prefix keeps
// working, else the folder as configured.
#include <glib.h>

#include "data_folder.h"
#include "quexal_filter.h"

#ifndef QUEXAL_GST_DATA_RELATIVE
#error "QUEXAL_GST_DATA_RELATIVE: the data folder relative to the plugin's folder"
#endif
#ifndef QUEXAL_GST_DATA_ABSOLUTE
#error "QUEXAL_GST_DATA_ABSOLUTE: the data folder as configured"
#endif

gchar* gst_quexal_data_folder(void) {
    const std::string folder =
        quexal::host::findDataFolder(reinterpret_cast<const void*>(&gst_quexal_data_folder),
                                     {QUEXAL_GST_DATA_RELATIVE, QUEXAL_GST_DATA_ABSOLUTE});
    return g_strdup(folder.empty() ? QUEXAL_GST_DATA_ABSOLUTE : folder.c_str());
}
