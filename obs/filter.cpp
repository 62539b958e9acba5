// One filter instance is one stream: a host::Effect with its session, fed
// from OBS's graphics thread, its settings changed from the UI thread.
//
// The session's init reads the face cascades, which takes longer than an
// effect on a frame. It runs on a thread of its own when a filter first
// sees a frame size, and until it is done frames pass unchanged, so that the
// graphics thread never waits for more than the effect itself.
#include "filter.h"

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data_folder.h"
#include "effect.h"
#include "frame_formats.h"

#ifndef QUEXAL_OBS_DATA_INSTALLED
#error "QUEXAL_OBS_DATA_INSTALLED: the data folder relative to an installed module"
#endif

namespace quexal::obs {
namespace {

constexpr int kPercent = 100;
const char kSnapshotButton[] = "snapshot";

// The module's data folder (where OBS keeps its locale) when it holds QXdata
// (a plugin copied into the user's OBS folder), else share/quexal of an
// installation, else the build folder beside the build tree's module.
std::string dataFolder() {
    // Built once, on the first call, from every filter instance; the C++ static guarantees that
    // concurrent first calls build it only once. Later calls return the same folder even if files
    // appear or vanish afterwards.
    static const std::string folder = [] {
        const char* moduleData = obs_get_module_data_path(obs_current_module());
        if (moduleData != nullptr) {
            const std::string candidate = std::string(moduleData) + "/QXdata";
            // One cascade file, QXdata/eye_8.xml, stands for the whole data set. If it opens, the
            // module data folder is used; otherwise the search falls through to the next
            // candidate.
            FILE* probe = std::fopen((candidate + "/eye_8.xml").c_str(), "rb");
            if (probe != nullptr) {
                std::fclose(probe);
                return std::string(moduleData);
            }
        }
        // The fallback is passed the address of filterInfo and two relative candidates: the
        // installed data path macro and "..". The folder is chosen only from these.
        return host::findDataFolder(reinterpret_cast<const void*>(&filterInfo),
                                    {QUEXAL_OBS_DATA_INSTALLED, ".."});
    }();
    return folder;
}

// A setting as the effect takes it.
struct Value {
    // Only one member is meaningful per parameter. Text is used for Choice, Path and Colour;
    // number is used for Fraction, Toggle and Count, matching how applySettings dispatches.
    std::string text;
    double number = 0;
};

// Yields one Value per parameter of the family, in the order of info.params. applySettings relies
// on index i naming the same parameter in both places.
std::vector<Value> readSettings(host::Family family, obs_data_t* settings) {
    const host::FamilyInfo& info = host::familyInfo(family);
    std::vector<Value> values(info.params.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const host::ParamInfo& param = info.params[i];
        switch (param.kind) {
            case host::ParamKind::Choice:
            case host::ParamKind::Path:
                values[i].text = obs_data_get_string(settings, param.name);
                break;
            case host::ParamKind::Colour: {
                // OBS keeps colours as 0xAABBGGRR; a colour never picked has alpha 0: no halo.
                const auto abgr = static_cast<uint32_t>(obs_data_get_int(settings, param.name));
                // An alpha of zero leaves the text empty. Otherwise the bytes are reordered into
                // "#RRGGBB": for example, 0xFF112233 gives R=0x33, G=0x22, B=0x11, so the text is
                // "#332211".
                if ((abgr >> 24) != 0) {
                    // Eight bytes hold the '#', six hex digits and the terminating zero.
                    char text[8];
                    std::snprintf(text, sizeof text, "#%02X%02X%02X", abgr & 0xFF,
                                  (abgr >> 8) & 0xFF, (abgr >> 16) & 0xFF);
                    values[i].text = text;
                }
                break;
            }
            case host::ParamKind::Fraction:
                // Slider percent becomes a fraction: 35 becomes 0.35. defaults multiplies by
                // kPercent in the opposite direction.
                values[i].number =
                    static_cast<double>(obs_data_get_int(settings, param.name)) / kPercent;
                break;
            case host::ParamKind::Toggle:
                values[i].number = obs_data_get_bool(settings, param.name);
                break;
            case host::ParamKind::Count:
                values[i].number = static_cast<double>(obs_data_get_int(settings, param.name));
                break;
        }
    }
    return values;
}

// Must be called with values read for the same family as the effect, since values[i] is paired
// with info.params[i]. Choice, Path and Colour values go through setText; all others go through
// setNumber.
void applySettings(host::Effect& effect, const std::vector<Value>& values) {
    const host::FamilyInfo& info = effect.info();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const host::ParamKind kind = info.params[i].kind;
        if (kind == host::ParamKind::Fraction || kind == host::ParamKind::Toggle ||
            kind == host::ParamKind::Count)
            effect.setNumber(static_cast<int>(i), values[i].number);
        else
            effect.setText(static_cast<int>(i), values[i].text);
    }
}

struct Filter {
    Filter(host::Family family, obs_source_t* source) : family(family), source(source) {}

    std::unique_ptr<host::Effect> makeEffect() const {
        // A null source name becomes an empty string. The copy is captured by value, so the log
        // callback keeps its own name.
        const std::string name = obs_source_get_name(source) ? obs_source_get_name(source) : "";
        // Called on the worker thread started by effectFor, not on the graphics thread.
        return host::Effect::create(family, dataFolder(), [name](const std::string& line) {
            blog(LOG_WARNING, "[quexal-obs] %s: %s", name.c_str(), line.c_str());
        });
    }

    const host::Family family;
    obs_source_t* const source;

    std::mutex lock;  // guards the three below: update() runs on the UI thread
    std::vector<Value> settings;
    // Starts true so that the first effect receives the settings read in create.
    bool settingsChanged = true;
    bool snapshotAsked = false;

    // Graphics thread only.
    std::unique_ptr<host::Effect> effect;
    // Holds an effect being built and started on another thread. It stays valid from the start
    // until effectFor collects it with get().
    std::future<std::unique_ptr<host::Effect>> starting;
    // bgra receives converted frames of formats that cannot be processed in place. scratch is
    // handed to fromBgra for the conversion back.
    std::vector<uint8_t> bgra, scratch;  // frames not taken in place
    // Limits the unsupported-format warning to once per filter.
    bool warnedFormat = false;
};

template <host::Family F>
const char* filterName(void*) {
    // Each family's template instance builds its locale key once, e.g. "Filter." followed by that
    // family's id.
    static const std::string key = std::string("Filter.") + host::familyInfo(F).id;
    return obs_module_text(key.c_str());
}

template <host::Family F>
void* create(obs_data_t* settings, obs_source_t* source) {
    // Settings are read here so the first effect gets them without waiting for an update call. The
    // object lives until OBS calls destroy.
    auto* filter = new Filter(F, source);
    filter->settings = readSettings(F, settings);
    return filter;
}

void destroy(void* data) {
    // Deleting a Filter destroys its future. A future from std::async waits for its task, so a
    // pending start finishes before the members it uses are gone.
    delete static_cast<Filter*>(data);
}

void update(void* data, obs_data_t* settings) {
    auto* filter = static_cast<Filter*>(data);
    // Settings are read outside the lock; only the swap holds it, so the graphics thread waits at
    // most for a move.
    std::vector<Value> values = readSettings(filter->family, settings);
    const std::lock_guard<std::mutex> hold(filter->lock);
    filter->settings = std::move(values);
    filter->settingsChanged = true;
}

template <host::Family F>
void defaults(obs_data_t* settings) {
    for (const host::ParamInfo& param : host::familyInfo(F).params) {
        switch (param.kind) {
            case host::ParamKind::Choice:
                obs_data_set_default_string(settings, param.name, host::defaultText(param).c_str());
                break;
            case host::ParamKind::Path:
                obs_data_set_default_string(settings, param.name, "");
                break;
            // A default of 0 has alpha 0, which readSettings turns into an empty text: no halo.
            case host::ParamKind::Colour: obs_data_set_default_int(settings, param.name, 0); break;
            case host::ParamKind::Fraction:
                // A fraction default of 0.5 becomes a slider default of 50.
                obs_data_set_default_int(settings, param.name,
                                         static_cast<long long>(param.defaultNumber * kPercent));
                break;
            case host::ParamKind::Toggle:
                obs_data_set_default_bool(settings, param.name, param.defaultNumber >= 0.5);
                break;
            case host::ParamKind::Count:
                obs_data_set_default_int(settings, param.name,
                                         static_cast<long long>(param.defaultNumber));
                break;
        }
    }
}

// Only records the request. The graphics thread takes the snapshot at the next processed frame,
// under the same lock.
bool snapshotClicked(obs_properties_t*, obs_property_t*, void* data) {
    auto* filter = static_cast<Filter*>(data);
    const std::lock_guard<std::mutex> hold(filter->lock);
    filter->snapshotAsked = true;
    return false;
}

template <host::Family F>
obs_properties_t* properties(void*) {
    obs_properties_t* props = obs_properties_create();
    for (const host::ParamInfo& param : host::familyInfo(F).params) {
        const char* label = obs_module_text(param.name);
        obs_property_t* property = nullptr;
        switch (param.kind) {
            case host::ParamKind::Choice: {
                property = obs_properties_add_list(props, param.name, label, OBS_COMBO_TYPE_LIST,
                                                   OBS_COMBO_FORMAT_STRING);
                int32_t count = 0;
                // The choices come from the library's own name list: the description is shown and
                // the name is stored.
                const QxName* names = qx_names(param.list, &count);
                for (int32_t i = 0; i < count; ++i)
                    obs_property_list_add_string(property, names[i].description, names[i].name);
                break;
            }
            case host::ParamKind::Path:
                property = obs_properties_add_path(props, param.name, label, OBS_PATH_FILE,
                                                   obs_module_text("Files"), nullptr);
                break;
            case host::ParamKind::Colour:
                property = obs_properties_add_color(props, param.name, label);
                break;
            case host::ParamKind::Fraction:
                property = obs_properties_add_int_slider(props, param.name, label, 0, kPercent, 1);
                break;
            case host::ParamKind::Toggle:
                property = obs_properties_add_bool(props, param.name, label);
                break;
            case host::ParamKind::Count: {
                // The range comes from the library's option entry; when no entry is found, the
                // field is limited to 1..1.
                const QxOption* option = host::optionOf(param);
                property = obs_properties_add_int(props, param.name, label, option ? option->low : 1,
                                                  option ? option->high : 1, 1);
                break;
            }
        }
        obs_property_set_long_description(property, host::describe(param).c_str());
    }
    if (F == host::Family::Background)
        obs_properties_add_button(props, kSnapshotButton, obs_module_text("TakeSnapshot"),
                                  snapshotClicked);
    return props;
}

// The effect for frames of this size, or null while it is being started.
host::Effect* effectFor(Filter& filter, int width, int height) {
    // The current effect is reused only while the frame size is unchanged.
    if (filter.effect && filter.effect->width() == width && filter.effect->height() == height)
        return filter.effect.get();
    if (filter.starting.valid()) {
        // A start under way is waited for on the next frames, never here.
        if (filter.starting.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return nullptr;
        // get() empties the future. If the start threw, the exception reaches filterVideo's catch,
        // and the next frame begins a new start.
        std::unique_ptr<host::Effect> started = filter.starting.get();
        // A started effect for a different size is discarded and the code falls through to a new
        // start.
        if (started->width() == width && started->height() == height) {
            filter.effect = std::move(started);
            blog(LOG_INFO, "[quexal-obs] %s: ready for %dx%d frames",
                 obs_source_get_name(filter.source), width, height);
            const std::lock_guard<std::mutex> hold(filter.lock);
            // A new effect knows none of the settings yet, so they are reapplied before its first
            // frame.
            filter.settingsChanged = true;
            return filter.effect.get();
        }
    }
    // (A start for a size the frames have left is dropped, and this one begins.)
    filter.starting = std::async(std::launch::async, [&filter, width, height] {
        std::unique_ptr<host::Effect> effect = filter.makeEffect();
        effect->start(width, height);
        return effect;
    });
    return nullptr;
}

obs_source_frame* filterVideo(void* data, obs_source_frame* frame) {
    auto* filter = static_cast<Filter*>(data);
    if (frame == nullptr) return frame;
    if (!supported(*frame)) {
        if (!filter->warnedFormat)
            blog(LOG_WARNING,
                 "[quexal-obs] %s: frames of format %d pass unchanged (BGRA, BGRX, "
                 "NV12, I420 and YUY2 are taken)",
                 obs_source_get_name(filter->source), frame->format);
        filter->warnedFormat = true;
        return frame;
    }
    try {
        host::Effect* effect =
            effectFor(*filter, static_cast<int>(frame->width), static_cast<int>(frame->height));
        if (effect == nullptr) return frame;
        {
            const std::lock_guard<std::mutex> hold(filter->lock);
            // Clearing both flags in the same lock hold means an update arriving meanwhile sets
            // them again afterwards and is not lost.
            if (filter->settingsChanged) applySettings(*effect, filter->settings);
            if (filter->snapshotAsked) effect->snapshot();
            filter->settingsChanged = filter->snapshotAsked = false;
        }
        const int width = static_cast<int>(frame->width), height = static_cast<int>(frame->height);
        // In-place formats are processed in their own buffer. Other formats go through bgra and
        // are written back only when process returns true, so a refused frame is left untouched.
        if (takenInPlace(*frame)) {
            effect->process(frame->data[0], width, height);
        } else {
            toBgra(*frame, filter->bgra);
            if (effect->process(filter->bgra.data(), width, height))
                fromBgra(filter->bgra, *frame, filter->scratch);
        }
    } catch (const std::exception& error) {
        blog(LOG_WARNING, "[quexal-obs] %s: %s; the frame passes unchanged",
             obs_source_get_name(filter->source), error.what());
    }
    return frame;
}

template <host::Family F>
obs_source_info makeInfo(const char* id) {
    obs_source_info info{};
    info.id = id;
    info.type = OBS_SOURCE_TYPE_FILTER;
    // With OBS_SOURCE_ASYNC, filter_video receives the asynchronous frames of the source, which
    // filterVideo edits and returns.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    info.get_name = filterName<F>;
    info.create = create<F>;
    info.destroy = destroy;
    info.update = update;
    info.get_defaults = defaults<F>;
    info.get_properties = properties<F>;
    info.filter_video = filterVideo;
    return info;
}

}  // namespace

// Each family maps to its id; a value outside the switch gets a zeroed obs_source_info.
obs_source_info filterInfo(host::Family family) {
    switch (family) {
        case host::Family::Colour: return makeInfo<host::Family::Colour>("quexal_colour_filter");
        case host::Family::Lens: return makeInfo<host::Family::Lens>("quexal_lens_filter");
        case host::Family::Fire: return makeInfo<host::Family::Fire>("quexal_fire_filter");
        case host::Family::Mask: return makeInfo<host::Family::Mask>("quexal_mask_filter");
        case host::Family::Background:
            return makeInfo<host::Family::Background>("quexal_background_filter");
    }
    return {};
}

}  // namespace quexal::obs
