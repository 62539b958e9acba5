// Background replacement: the person found against the empty scene (from a
// reference picture or the first frame) or by the person model, and behind
// the person a picture, a looping video or the scene itself blurred.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "effect_families.h"
#include "picture.h"

namespace quexal::host {
namespace {

using namespace background_param;

// The library's blur strength for a blur setting in (0, 1].
int32_t blurStrength(double blur) {
    return std::clamp(static_cast<int32_t>(std::lround(blur * QX_BKG_BLUR_MAX)), QX_BKG_BLUR_MIN,
                      QX_BKG_BLUR_MAX);
}

class BackgroundEffect final : public Effect {
public:
    BackgroundEffect(std::string dataFolder, Reporter report)
        : Effect(Family::Background, std::move(dataFolder), std::move(report)) {}

    void snapshot() override { snapshotPending_ = true; }

private:
    void restarted() override {
        referencePending_ = true;
        referenceBad_ = false;
        sourceState_ = SourceState::Pending;
        blurSet_ = 0;
        segmentationSet_ = -1;
    }

    bool apply(uint8_t* frame) override {
        if (takeChange(Reference)) referencePending_ = true, referenceBad_ = false;
        if (takeChange(Source)) sourceState_ = SourceState::Pending;
        int32_t halo = -1, segmentation = QX_SEGMENTATION_REFERENCE;
        double blur = 0, cutLine = 0;
        if (!colour(halo) || !fraction(Blur, blur) || !fraction(CutLine, cutLine) ||
            !choice(Segmentation, segmentation))
            return false;
        QxSession* session = session_.handle();
        if (segmentation != segmentationSet_) {
            qx_set_option(session, "segmentation", segmentation);
            segmentationSet_ = segmentation;
            sourceState_ = SourceState::Pending;  // sources are given again under the new one
            blurSet_ = 0;
        }
        // The person model needs no empty scene.
        if (segmentation == QX_SEGMENTATION_REFERENCE && !takeEmptyScene(picture_)) return false;

        if (blur > 0) {
            const int32_t strength = blurStrength(blur);
            if (strength != blurSet_) {
                if (!accepted("set_bkg_blur", qx_set_bkg_blur(session, strength))) return false;
                blurSet_ = strength;
            }
            sourceState_ = SourceState::Pending;  // the source comes back when blur is 0 again
        } else {
            blurSet_ = 0;
            if (sourceState_ == SourceState::Pending) setSource();
            if (sourceState_ == SourceState::None)
                problem("source",
                        "no background: set source to a picture or a video, or blur "
                        "above 0; frames pass unchanged");
            if (sourceState_ != SourceState::Set) return false;
        }
        qx_set_option(session, "exposure_compensation", number(ExposureCompensation) >= 0.5);
        const int32_t code = qx_process_bkg(session, frame, halo >= 0, halo >= 0 ? halo : 0,
                                            static_cast<int32_t>(std::lround(cutLine * 100)), 0);
        // A video gives its first frame a moment after it is set.
        if (code == QX_BKG_NO_SOURCE && sourceIsVideo_ && blur == 0) return false;
        return code == QX_BKG_LITTLE_BACKGROUND || accepted("process_bkg", code);
    }

    // The empty scene, from the snapshot button, the reference picture or
    // this frame; false while there is none.
    bool takeEmptyScene(const uint8_t* frame) {
        if (snapshotPending_) {
            snapshotPending_ = false;
            if (!accepted("get_bkg_snapshot",
                          qx_get_bkg_snapshot(session_.handle(), frame, width_, height_, 0)))
                return false;
            referencePending_ = referenceBad_ = false;
        }
        return !referenceBad_ && (!referencePending_ || takeReference(frame));
    }

    // The halo argument of qx_process_bkg, or -1 for none.
    bool colour(int32_t& halo) {
        const std::string& written = text(Halo);
        int32_t rgb = 0;
        if (written.empty()) {
            halo = -1;
        } else if (qx_parse_color(written.c_str(), &rgb) == 1) {
            halo = qx_halo_color(rgb);
        } else {
            problem("halo", "halo \"" + written +
                                "\" is not a colour 0xRRGGBB or #RRGGBB; frames pass unchanged");
            return false;
        }
        settle("halo");
        return true;
    }

    bool fraction(int index, double& value) {
        const ParamInfo& param = info().params[index];
        value = number(index);
        if (value >= 0.0 && value <= 1.0) {
            settle(param.name);
            return true;
        }
        problem(param.name, std::string(param.name) + " " + std::to_string(value) +
                                " is not between 0 and 1; frames pass unchanged");
        return false;
    }

    // The reference picture stretched to the frame, or else this frame.
    bool takeReference(const uint8_t* frame) {
        const std::string& path = text(Reference);
        cv::Mat picture;
        if (!path.empty()) {
            std::string error;
            picture = readPicture(path, cv::IMREAD_COLOR, error);
            if (picture.empty()) {
                problem("reference", "reference: " + error + "; frames pass unchanged");
                referenceBad_ = true;  // until it is set again
                return false;
            }
            if (picture.cols != width_ || picture.rows != height_)
                cv::resize(picture, picture, cv::Size(width_, height_), 0, 0, cv::INTER_AREA);
            cv::cvtColor(picture, picture, cv::COLOR_BGR2BGRA);  // the session's frames
            frame = picture.data;
        }
        if (!accepted("get_bkg_snapshot",
                      qx_get_bkg_snapshot(session_.handle(), frame, width_, height_, 0)))
            return false;
        settle("reference");
        referencePending_ = false;
        return true;
    }

    // A file OpenCV reads as a picture is a still background; any other
    // goes to the library's looping video reader.
    void setSource() {
        QxSession* session = session_.handle();
        const std::string& path = text(Source);
        sourceIsVideo_ = false;
        sourceState_ = SourceState::Bad;
        if (path.empty()) {
            qx_set_bkg(session, "", QX_BKG_VIDEO, 0, 0, 0);  // stops a playing video
            sourceState_ = SourceState::None;
            return;
        }
        std::string error;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return problem("source",
                           "source: no such file \"" + path + "\"; frames pass unchanged");
        int32_t code = QX_SET_BKG_REFUSED;
        if (isPictureFile(path)) {
            const cv::Mat picture = readPicture(path, cv::IMREAD_COLOR, error);
            if (picture.empty())
                return problem("source", "source: " + error + "; frames pass unchanged");
            code = qx_set_bkg(session, picture.data, QX_BKG_PICTURE, picture.cols, picture.rows, 0);
        } else {
            code = qx_set_bkg(session, path.c_str(), QX_BKG_VIDEO, 0, 0, 0);
            sourceIsVideo_ = true;
        }
        if (code != QX_DONE)
            return problem("source", "source \"" + path +
                                         "\" is neither a picture nor a video that can be "
                                         "played; frames pass unchanged");
        settle("source");
        sourceState_ = SourceState::Set;
    }

    enum class SourceState { Pending, None, Bad, Set };
    SourceState sourceState_ = SourceState::Pending;
    bool sourceIsVideo_ = false;
    bool referencePending_ = true;
    bool referenceBad_ = false;
    bool snapshotPending_ = false;
    int32_t blurSet_ = 0;           // the strength the session blurs with, 0 for none
    int32_t segmentationSet_ = -1;  // the session's segmentation, -1 before the first frame
};

}  // namespace

std::unique_ptr<Effect> makeBackgroundEffect(std::string dataFolder, Reporter report) {
    return std::make_unique<BackgroundEffect>(std::move(dataFolder), std::move(report));
}

}  // namespace quexal::host
