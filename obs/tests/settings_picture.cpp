// Draws the picture the README shows of the OBS filters: the filter list
// OBS offers (the module's own display names), the face mask filter's
// settings as OBS lays them out (labels, lists and values read back from
// the filter's obs_properties and settings), and a portrait through it.
// Everything drawn comes from the headless host (obs_host.h).
//
// Usage: quexal_obs_picture OUT.png
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "obs_host.h"

namespace quexal::obs_test {
namespace {

// Layout in pixels: each panel takes kPanelWidth, of which the last kMargin is a gap before the
// next panel, so with 430 and 12 a panel's filled area is 418 wide; list rows step down by
// kRowHeight.
constexpr int kPanelWidth = 430, kRowHeight = 26, kMargin = 12;
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kTextScale = 0.45;
// OpenCV colours are in blue, green, red order, so kPick (140, 90, 40) has blue as its strongest
// channel.
const cv::Scalar kPanel(48, 42, 40), kText(235, 235, 235), kDim(150, 150, 150), kPick(140, 90, 40);
// The filter ids listed, one row each in this order; kShown must be one of them for its row to be
// highlighted.
const char* const kFilters[] = {"quexal_colour_filter", "quexal_lens_filter", "quexal_fire_filter",
                                "quexal_mask_filter", "quexal_background_filter"};
const char* const kShown = "quexal_mask_filter";

// All labels go through here so they share one font, scale and antialiasing; `at` is the left end
// of the text's baseline, as cv::putText takes it.
void text(cv::Mat& canvas, const std::string& line, cv::Point at, const cv::Scalar& colour) {
    cv::putText(canvas, line, at, kFont, kTextScale, colour, 1, cv::LINE_AA);
}

// The filter list, the shown one picked.
void drawFilterList(cv::Mat& canvas, cv::Rect area) {
    // The panel is filled first, so the canvas's darker background shows only in the margins.
    canvas(area).setTo(kPanel);
    text(canvas, "Filters  (+)", {area.x + kMargin, area.y + 20}, kDim);
    // The first row's baseline is one row below the header's, e.g. 20 + 26 = 46 when area.y is 0.
    int y = area.y + 20 + kRowHeight;
    for (const char* id : kFilters) {
        // The ids are compared as strings, not as pointers. The highlight runs from 18 pixels
        // above the baseline to 6 below (height kRowHeight - 2 = 24), covering text that putText
        // draws upward from y.
        if (std::string(id) == kShown)
            cv::rectangle(canvas, cv::Rect(area.x + 4, y - 18, area.width - 8, kRowHeight - 2), kPick,
                          cv::FILLED);
        // The display names come from the loaded module, so the list reads as OBS itself would
        // show it.
        text(canvas, obs_source_get_display_name(id), {area.x + kMargin, y}, kText);
        y += kRowHeight;
    }
}

// The value a property shows for the filter's settings.
std::string shownValue(obs_property_t* property, obs_data_t* settings) {
    // The setting is read under the property's name; property types other than list, path, int and
    // bool show nothing.
    const char* name = obs_property_name(property);
    switch (obs_property_get_type(property)) {
        case OBS_PROPERTY_LIST: {
            const std::string value = obs_data_get_string(settings, name);
            for (size_t i = 0; i < obs_property_list_item_count(property); ++i)
                if (value == obs_property_list_item_string(property, i))
                    return std::string("[") + obs_property_list_item_string(property, i) + " v]";
            return "[" + value + " v]";
        }
        case OBS_PROPERTY_PATH: {
            const std::string path = obs_data_get_string(settings, name);
            // Only the part after the last '/' is shown: "/a/glasses_200x190.png" gives
            // "glasses_200x190.png"; with no '/', npos + 1 wraps to 0 and the whole string stays.
            return "[" + path.substr(path.find_last_of('/') + 1) + "] Browse";
        }
        case OBS_PROPERTY_INT: return "[" + std::to_string(obs_data_get_int(settings, name)) + "]";
        case OBS_PROPERTY_BOOL: return obs_data_get_bool(settings, name) ? "[x]" : "[ ]";
        default: return "";
    }
}

void drawSettings(cv::Mat& canvas, cv::Rect area, obs_source_t* filter) {
    canvas(area).setTo(kPanel);
    // The properties are destroyed and the settings reference is released at the end, once every
    // row has been drawn from them.
    obs_properties_t* properties = obs_source_properties(filter);
    obs_data_t* settings = obs_source_get_settings(filter);
    text(canvas, obs_source_get_display_name(kShown), {area.x + kMargin, area.y + 20}, kDim);
    int y = area.y + 20 + kRowHeight;
    // Each property takes two lines, its description and then its value indented by 16 pixels, so
    // y advances 2 * 26 - 4 = 48 pixels per property.
    for (obs_property_t* p = obs_properties_first(properties); p != nullptr; obs_property_next(&p)) {
        text(canvas, obs_property_description(p), {area.x + kMargin, y}, kText);
        text(canvas, shownValue(p, settings), {area.x + kMargin + 16, y + kRowHeight - 6}, kDim);
        y += 2 * kRowHeight - 4;
    }
    obs_data_release(settings);
    obs_properties_destroy(properties);
}

cv::Mat portrait(cv::Size size) {
    cv::Mat photo = cv::imread(std::string(QUEXAL_SOURCE_DIR) + "/data/sample/astronaut_320x240.png");
    // Turns the 320x240 sample by 20 degrees about its centre (160, 120); BORDER_REPLICATE fills
    // the uncovered corners with edge pixels instead of black. The result is then scaled to the
    // frame size.
    const cv::Mat turn = cv::getRotationMatrix2D({160, 120}, 20, 1.0);
    cv::warpAffine(photo, photo, turn, photo.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::resize(photo, photo, size, 0, 0, cv::INTER_CUBIC);
    return photo;
}

}  // namespace
}  // namespace quexal::obs_test

int main(int argc, char** argv) {
    using namespace quexal::obs_test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: quexal_obs_picture OUT.png\n");
        return 2;
    }
    // Per the header, the Host constructor fails the test and exits when OBS cannot start.
    Host host;
    obs_data_t* settings = obs_data_create();
    // The settings name the mask picture from the source tree, its kind and the detector; this
    // program releases its reference once addFilter has used them.
    obs_data_set_string(settings, "picture",
                        (std::string(QUEXAL_SOURCE_DIR) + "/data/masks/glasses_200x190.png").c_str());
    obs_data_set_string(settings, "kind", "glasses");
    obs_data_set_string(settings, "face_detector", "neural");
    host.addFilter(kShown, settings);
    obs_data_release(settings);

    const cv::Size frameSize(480, 360);
    Frame in;
    cv::Mat bgra;
    // The portrait is BGR, while a Frame left at its default format is one BGRA plane, so an alpha
    // channel is added.
    cv::cvtColor(portrait(frameSize), bgra, cv::COLOR_BGR2BGRA);
    in.planes = {bgra};
    Frame out = host.waitUntilReady(in);
    for (int i = 0; i < 3; ++i) out = host.pass(in);  // the face followed and steadied

    // The canvas is as tall as the frame (360) or 20 + 26 * 14 = 384, whichever is larger, here
    // 384.
    const int height = std::max(frameSize.height, 20 + kRowHeight * 14);
    // Width 2 * 430 + 480 + 2 * 12 = 1364: the two panels, the frame and a margin on each side of
    // it.
    cv::Mat canvas(height, 2 * kPanelWidth + frameSize.width + 2 * kMargin, CV_8UC3, cv::Scalar(30, 28, 26));
    drawFilterList(canvas, {0, 0, kPanelWidth - kMargin, height});
    drawSettings(canvas, {kPanelWidth, 0, kPanelWidth - kMargin, height}, host.filter());
    cv::Mat shown;
    // The captured frame is BGRA but the canvas has three channels. The frame is centred
    // vertically, (384 - 360) / 2 = 12 pixels down.
    cv::cvtColor(out.planes[0], shown, cv::COLOR_BGRA2BGR);
    shown.copyTo(canvas(cv::Rect(2 * kPanelWidth, (height - frameSize.height) / 2, frameSize.width,
                                 frameSize.height)));
    // Exit codes: 2 for wrong usage, 1 when the PNG cannot be written, 0 on success.
    if (!cv::imwrite(argv[1], canvas)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
