// The frei0r entry points, the plugins' only exports. Frames are BGRA8888,
// top row first, rows of width * 4 bytes, which the library takes as they
// are, the alpha kept. An instance is one stream: it owns a host::Effect with
// its session, started on the first frame, so that hosts which make
// instances only to read the parameters (GStreamer's bridge does while
// scanning) pay nothing for it.
//
// (frei0r.h declares the entry points without C linkage of its own.)
#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "data_folder.h"
#include "effect.h"
#include "plugin.h"

#ifndef QUEXAL_FREI0R_DATA_INSTALLED
#error "QUEXAL_FREI0R_DATA_INSTALLED: the data folder relative to an installed plugin"
#endif
#ifndef QUEXAL_VERSION_MAJOR
#error "QUEXAL_VERSION_MAJOR and QUEXAL_VERSION_MINOR: the project's version"
#endif

namespace quexal::frei0r {
namespace {

const host::FamilyInfo& family() {
    return host::familyInfo(kPluginFamily);
}

std::string pluginName() {
    return std::string("quexal_") + family().id;
}

// Texts frei0r hosts keep pointers to for as long as the plugin is loaded.
struct Texts {
    std::string name = pluginName();
    std::vector<std::string> explanations;
    Texts() {
        for (const host::ParamInfo& param : family().params)
            explanations.push_back(host::describe(param));
    }
};
const Texts& texts() {
    static const Texts instance;
    return instance;
}

int frei0rType(host::ParamKind kind) {
    switch (kind) {
        case host::ParamKind::Fraction:
        case host::ParamKind::Count: return F0R_PARAM_DOUBLE;
        case host::ParamKind::Toggle: return F0R_PARAM_BOOL;
        default: return F0R_PARAM_STRING;
    }
}

// The build folder beside the build tree's plugin, share/quexal of an
// installed one.
std::string dataFolder() {
    static const std::string folder = host::findDataFolder(
        reinterpret_cast<const void*>(&dataFolder), {QUEXAL_FREI0R_DATA_INSTALLED, ".."});
    return folder;
}

struct Instance {
    Instance(unsigned width, unsigned height)
        : width(static_cast<int>(width)),
          height(static_cast<int>(height)),
          effect(host::Effect::create(kPluginFamily, dataFolder(), [](const std::string& line) {
              std::fprintf(stderr, "%s: %s\n", texts().name.c_str(), line.c_str());
          })) {}
    std::mutex lock;  // GStreamer's bridge sets parameters from other threads
    int width, height;
    std::unique_ptr<host::Effect> effect;
};

bool validIndex(int index) {
    return index >= 0 && static_cast<std::size_t>(index) < family().params.size();
}

}  // namespace
}  // namespace quexal::frei0r

using namespace quexal::frei0r;
namespace host = quexal::host;

extern "C" {

int f0r_init() {
    return 1;
}

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    info->name = texts().name.c_str();
    info->author = "Quexal";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = QUEXAL_VERSION_MAJOR;
    info->minor_version = QUEXAL_VERSION_MINOR;
    info->num_params = static_cast<int>(family().params.size());
    info->explanation = family().explanation;
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (info == nullptr || !validIndex(index)) return;
    const host::ParamInfo& param = family().params[index];
    info->name = param.name;
    info->type = frei0rType(param.kind);
    info->explanation = texts().explanations[index].c_str();
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    // frei0r allows 2048; hosts pass more. Beyond kMaxSide a side is no video.
    constexpr unsigned kMaxSide = 16384;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    try {
        return new Instance(width, height);
    } catch (...) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) {
    delete static_cast<Instance*>(instance);
}

void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    auto* instance = static_cast<Instance*>(handle);
    if (instance == nullptr || param == nullptr || !validIndex(index)) return;
    const std::lock_guard<std::mutex> hold(instance->lock);
    try {
        switch (frei0rType(family().params[index].kind)) {
            case F0R_PARAM_STRING: {
                const char* text = *static_cast<const f0r_param_string*>(param);
                instance->effect->setText(index, text != nullptr ? text : "");
                break;
            }
            case F0R_PARAM_BOOL:
                instance->effect->setNumber(index,
                                            *static_cast<const double*>(param) >= 0.5 ? 1 : 0);
                break;
            default: instance->effect->setNumber(index, *static_cast<const double*>(param)); break;
        }
    } catch (...) {
        // Out of memory for a copy of the text: the old value stays.
    }
}

void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    auto* instance = static_cast<Instance*>(handle);
    if (instance == nullptr || param == nullptr || !validIndex(index)) return;
    const std::lock_guard<std::mutex> hold(instance->lock);
    if (frei0rType(family().params[index].kind) == F0R_PARAM_STRING)
        *static_cast<const char**>(param) = instance->effect->text(index).c_str();
    else
        *static_cast<double*>(param) = instance->effect->number(index);
}

void f0r_update(f0r_instance_t handle, double, const uint32_t* in, uint32_t* out) {
    auto* instance = static_cast<Instance*>(handle);
    if (instance == nullptr || in == nullptr || out == nullptr) return;
    // The library reads the host's input frame and writes its output frame
    // whole (the input itself when the effect refuses).
    const std::lock_guard<std::mutex> hold(instance->lock);
    try {
        instance->effect->process(reinterpret_cast<uint8_t*>(out), instance->width,
                                  instance->height, reinterpret_cast<const uint8_t*>(in));
    } catch (...) {
        if (in != out)
            std::memcpy(out, in, static_cast<std::size_t>(instance->width) * instance->height * 4);
    }
}

}  // extern "C"
