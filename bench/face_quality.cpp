// Where the mask's glasses land on real faces, for both face detectors.
//
// Four real faces (tests/data: the astronaut and three faces of the 1927
// Solvay photograph), whose pupils were marked by hand, are pasted over the
// launch-pad photo into 1280x720 and 640x480 frames, at face widths from 8
// to 60 % of the frame width, turned, dimmed, lit from one side, partly
// covered, swaying, still and moving, with sensor noise. The registered
// picture is a marker: transparent but for a magenta disc on the left lens
// centre and a green one on the right, which the glasses anchor puts on the
// eyes. Finding the two discs in the output tells where the glasses went:
//
//   found %    frames drawn with the disc midpoint within 0.15 E of the true
//              eye midpoint (E: the true eye distance)
//   err        |disc midpoint - eye midpoint| / E, mean and max over the
//              frames where both discs were seen; the max names its face
//              and frame (f1#0: face 1, the sequence's first frame)
//   angle      mean |angle of the disc line - angle of the eye line|, degrees
//   scale      disc distance / E (1: the picture as wide as the anchor says)
//
// Face % is the face width, taken as 2.3 E, over the frame width.
// Columns: the neural detector, the cascades with their defaults, and the
// cascades with min_face_permille 100. The cascades place the glasses by
// their own rule, so their error measures that rule as well.
// Then: steadiness on a still face (sd of the disc midpoint over 60 frames
// after 10 of warm-up), lag on a face moving 10 px a frame (mean of true
// minus measured midpoint along the motion, in frames), frames drawn in
// rooms without people, and the speed on one core (thread CPU time).
//
// Usage: quexal_face_quality [--only NAME[,NAME...]] [--faces N] [--neural] [--trace] [pictures-dir]
//   NAME: a scenario (upright, roll+20, ..., still, moving), "rooms" or
//   "speed"; --faces N uses the first N faces only, --neural the neural
//   column only (quicker runs while tuning), --trace a line per frame and
//   detector (err, offset along and down the face in E, signed angle error in
//   degrees, scale) before each row. Pictures (the neural and
//   default-cascade outputs side by side, true eyes ringed in yellow; room
//   frames where anything was drawn) go to pictures-dir when given.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "models/network_runner.h"
#include "quexal/quexal.h"

namespace quexal::bench {
namespace {

constexpr double kNoiseSigma = 3.0;  // grey levels, a webcam in a lit room
constexpr uint64_t kSeed = 20261213;
constexpr int kSequenceFrames = 30;
constexpr int kSteadyWarmUp = 10, kSteadyFrames = 60;
constexpr int kMoveStep = 10;      // px a frame
constexpr int kLagWarmUp = 5;      // frames before the lag is read
constexpr double kSwayAmplitude = 40.0;  // px, one period over the sequence
constexpr double kFoundWithinEyes = 0.15;
// An adult face is about 2.3 eye distances wide (cheek to cheek: 100 px on
// the astronaut, 44 px between her pupils); face shares use this width.
constexpr double kFaceWidthInEyes = 2.3;
// The eye midpoint sits a little above the middle of the frame, as in a
// video call.
constexpr double kEyeLineHeight = 0.45;
constexpr int kGlassesKind = 2;
constexpr int kMinFaceWide = 100;  // the cascades' third column, permille
constexpr int kNoiseMargin = 64;   // px of spare noise round the frame, for fresh offsets

// The two ends of an eye line, in pixels of a photo or a frame: the eye on
// the image's left first (the person's right eye).
struct Eyes {
    cv::Point2d left, right;
    cv::Point2d midpoint() const { return (left + right) * 0.5; }
    double distance() const { return cv::norm(right - left); }
    double angleDegrees() const { return std::atan2(right.y - left.y, right.x - left.x) * 180.0 / CV_PI; }
};

// Pupil centres in the 320x240 photos, marked by hand: each eye enlarged 8
// times with a cross drawn at a candidate point, the point moved until the
// cross sat on the pupil. On the astronaut the pupils are sharp (about
// 0.5 px); the Solvay faces are enlarged scans, where the middle of the dark
// eye opening was taken (about 1.5 px, 0.03 E).
struct FacePhoto {
    const char* file;
    double leftX, leftY, rightX, rightY;
    Eyes eyes() const { return {{leftX, leftY}, {rightX, rightY}}; }
};
constexpr FacePhoto kFacePhotos[] = {
    {"astronaut_320x240.png", 106.4, 100.5, 150.4, 102.6},
    {"solvay_face_320x240.png", 138.0, 121.3, 182.0, 121.8},
    {"solvay_einstein_320x240.png", 132.6, 108.8, 178.6, 108.2},
    {"solvay_curie_320x240.png", 143.0, 115.0, 186.0, 114.0},
};

// The marker picture: two saturated discs on the lens centres of the
// glasses kind, colours none of the photos has (checked at start).
constexpr int kMarkerWidth = 200, kMarkerHeight = 190, kMarkerRadius = 6;
const cv::Point kLeftLens(75, 100), kRightLens(125, 100);
const cv::Scalar kLeftColour(255, 0, 255), kRightColour(0, 255, 0);  // BGR
constexpr int kColourTolerance = 60;
constexpr int kMinDiscPixels = 3;

struct FrameShape {
    cv::Size size;
    std::vector<int> shares;  // face width, percent of the frame width
    int pictureShare;         // the share whose pictures are written
};
const FrameShape kShapes[] = {
    {{1280, 720}, {8, 12, 20, 30, 45, 60}, 20},
    {{640, 480}, {12, 20, 30, 45, 60}, 30},
};
constexpr int kSpeedShare = 30;  // large enough for the cascades' default minimum

enum class Cover { None, Mouth, Eye };
enum class Motion { None, Sway, Move };
enum class Measure { Placement, Steadiness, Lag };

struct Scenario {
    const char* name;
    double rollDegrees = 0;
    double gain = 1;
    bool sideLight = false;
    Cover cover = Cover::None;
    Motion motion = Motion::None;
    Measure measure = Measure::Placement;
    int frames = kSequenceFrames;

    // An upright, evenly lit, uncovered face standing still: what the
    // placement itself does, with nothing to cope with.
    bool plain() const {
        return rollDegrees == 0 && gain == 1 && !sideLight && cover == Cover::None && motion == Motion::None;
    }
};

// A positive roll turns the photo counter-clockwise as seen (OpenCV's
// rotation sense), about the eye midpoint.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"upright"},
        {"roll+20", 20},
        {"roll-20", -20},
        {"roll+30", 30},
        {"roll-30", -30},
        {"roll+45", 45},
        {"roll-45", -45},
        {"dim", 0, 0.4},
        {"side-light", 0, 1, true},
        {"mouth-covered", 0, 1, false, Cover::Mouth},
        {"eye-covered", 0, 1, false, Cover::Eye},
        {"sway", 0, 1, false, Cover::None, Motion::Sway},
        {"still", 0, 1, false, Cover::None, Motion::None, Measure::Steadiness, kSteadyWarmUp + kSteadyFrames},
        {"moving", 0, 1, false, Cover::None, Motion::Move, Measure::Lag},
    };
    return all;
}

// ---------------------------------------------------------------- frames

double threadMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

cv::Mat load(const std::string& path) {
    cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
    if (m.empty()) std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return m;
}

// One noise field larger than the frame; each frame adds a crop of it at a
// fresh offset, which is as good as new noise and far cheaper to make.
class SensorNoise {
public:
    SensorNoise(cv::Size size, uint64_t seed) : rng_(seed) {
        field_.create(size.height + kNoiseMargin, size.width + kNoiseMargin, CV_16SC3);
        rng_.fill(field_, cv::RNG::NORMAL, 0, kNoiseSigma);
        size_ = size;
    }
    cv::Mat addTo(const cv::Mat& scene) {
        const cv::Rect crop(rng_.uniform(0, kNoiseMargin), rng_.uniform(0, kNoiseMargin), size_.width,
                            size_.height);
        cv::Mat sum;
        scene.convertTo(sum, CV_16SC3);
        sum += field_(crop);
        cv::Mat out;
        sum.convertTo(out, CV_8UC3);
        return out;
    }

private:
    cv::RNG rng_;
    cv::Mat field_;
    cv::Size size_;
};

// The photo with the scenario's cover drawn on: a skin patch (the face's own
// colour between the eyes and the nose tip) over the mouth, or a dark patch
// over the eye on the image's left.
cv::Mat coveredPhoto(const cv::Mat& photo, const Eyes& eyes, Cover cover) {
    cv::Mat out = photo.clone();
    const double e = eyes.distance();
    const cv::Point2d mid = eyes.midpoint();
    auto box = [](cv::Point2d centre, double w, double h) {
        return cv::Rect(cv::Point(cvRound(centre.x - w / 2), cvRound(centre.y - h / 2)),
                        cv::Size(cvRound(w), cvRound(h)));
    };
    if (cover == Cover::Mouth) {
        const cv::Scalar skin = cv::mean(photo(box(mid + cv::Point2d(0, 0.45 * e), 0.3 * e, 0.3 * e)));
        cv::rectangle(out, box(mid + cv::Point2d(0, 1.05 * e), 1.3 * e, 0.7 * e), skin, cv::FILLED);
    } else if (cover == Cover::Eye) {
        cv::rectangle(out, box(eyes.left, 0.9 * e, 0.6 * e), cv::Scalar(25, 25, 25), cv::FILLED);
    }
    return out;
}

// Photo to frame: scaled so the face is `share` percent of the frame width,
// turned by `roll` about the eye midpoint, the midpoint put at the frame's
// eye line moved by `shift`.
cv::Matx23d placement(const Eyes& eyes, cv::Size frame, double share, double roll, cv::Point2d shift) {
    const double scale = frame.width * share / 100.0 / (kFaceWidthInEyes * eyes.distance());
    const cv::Point2d mid = eyes.midpoint();
    const cv::Point2d target(frame.width / 2.0 + shift.x, frame.height * kEyeLineHeight + shift.y);
    cv::Matx23d m = cv::getRotationMatrix2D(mid, roll, scale);
    m(0, 2) += target.x - mid.x;
    m(1, 2) += target.y - mid.y;
    return m;
}

cv::Point2d apply(const cv::Matx23d& m, cv::Point2d p) {
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

// Light from the right: gain 0.3 left of the face rising to 1.2 right of
// it, the face itself lit half and half.
void lightFromOneSide(cv::Mat& scene, double faceLeft, double faceWidth) {
    constexpr double kDark = 0.3, kBright = 1.2;
    cv::Mat ramp(1, scene.cols, CV_32FC3);
    for (int x = 0; x < scene.cols; ++x) {
        const double t = std::clamp((x - faceLeft) / faceWidth, 0.0, 1.0);
        const float g = static_cast<float>(kDark + (kBright - kDark) * t);
        ramp.at<cv::Vec3f>(0, x) = {g, g, g};
    }
    cv::Mat lit;
    scene.convertTo(lit, CV_32FC3);
    lit = lit.mul(cv::repeat(ramp, scene.rows, 1));
    lit.convertTo(scene, CV_8UC3);
}

struct Shot {
    cv::Mat frame;
    Eyes truth;
};

// Frame i of a scenario's sequence.
Shot compose(const Scenario& sc, const cv::Mat& photo, const Eyes& eyes, const cv::Mat& backdrop,
             double share, int i, SensorNoise& noise) {
    cv::Point2d shift;
    if (sc.motion == Motion::Sway) shift.x = kSwayAmplitude * std::sin(2 * CV_PI * i / sc.frames);
    if (sc.motion == Motion::Move) shift.x = kMoveStep * (i - sc.frames / 2);
    const cv::Matx23d m = placement(eyes, backdrop.size(), share, sc.rollDegrees, shift);
    cv::Mat scene = backdrop.clone();
    cv::warpAffine(photo, scene, m, scene.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    const Eyes truth{apply(m, eyes.left), apply(m, eyes.right)};
    if (sc.gain != 1) scene.convertTo(scene, -1, sc.gain);
    if (sc.sideLight) {
        const double faceWidth = kFaceWidthInEyes * truth.distance();
        lightFromOneSide(scene, truth.midpoint().x - faceWidth / 2, faceWidth);
    }
    return {noise.addTo(scene), truth};
}

// ---------------------------------------------------------------- marker

std::vector<uint8_t> markerPicture() {
    cv::Mat picture(kMarkerHeight, kMarkerWidth, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    cv::circle(picture, kLeftLens, kMarkerRadius, kLeftColour + cv::Scalar(0, 0, 0, 255), cv::FILLED);
    cv::circle(picture, kRightLens, kMarkerRadius, kRightColour + cv::Scalar(0, 0, 0, 255), cv::FILLED);
    return {picture.data, picture.data + picture.total() * 4};
}

cv::Mat nearColour(const cv::Mat& image, const cv::Scalar& colour) {
    const cv::Scalar tolerance = cv::Scalar::all(kColourTolerance);
    cv::Mat near;
    cv::inRange(image, colour - tolerance, colour + tolerance, near);
    return near;
}

// The centroid of the largest blob of `colour`; none when fewer than a few
// pixels have it.
std::optional<cv::Point2d> discCentre(const cv::Mat& image, const cv::Scalar& colour) {
    const cv::Mat near = nearColour(image, colour);
    if (cv::countNonZero(near) < kMinDiscPixels) return std::nullopt;
    // Labelling only round the coloured pixels keeps this cheap on big frames.
    const cv::Rect around = cv::boundingRect(near);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(near(around), labels, stats, centroids);
    int best = 0, bestArea = kMinDiscPixels - 1;
    for (int k = 1; k < n; ++k)
        if (stats.at<int>(k, cv::CC_STAT_AREA) > bestArea) best = k, bestArea = stats.at<int>(k, cv::CC_STAT_AREA);
    if (best == 0) return std::nullopt;
    return cv::Point2d(around.x + centroids.at<double>(best, 0), around.y + centroids.at<double>(best, 1));
}

struct Reading {
    bool drawn = false;
    std::optional<Eyes> discs;  // both discs seen
};

Reading readMarker(const cv::Mat& output) {
    const auto left = discCentre(output, kLeftColour), right = discCentre(output, kRightColour);
    Reading r;
    r.drawn = left || right;
    if (left && right) r.discs = Eyes{*left, *right};
    return r;
}

bool photosLackMarkerColours(const std::vector<cv::Mat>& photos) {
    for (const cv::Mat& p : photos)
        if (cv::countNonZero(nearColour(p, kLeftColour)) + cv::countNonZero(nearColour(p, kRightColour)) > 0)
            return false;
    return true;
}

// ---------------------------------------------------------------- detectors

struct Detector {
    const char* name;
    int faceDetector;
    int minFacePermille;  // 0: the default
};
const Detector kDetectors[] = {
    {"neural", QX_FACE_DETECTOR_NEURAL, 0},
    {"cascades", QX_FACE_DETECTOR_CASCADES, 0},
    {"cascades min_face 100", QX_FACE_DETECTOR_CASCADES, kMinFaceWide},
};

// A session with the marker registered, kept for a frame size; restart()
// lets every face go (qx_init again: the models stay loaded).
class MarkedSession {
public:
    MarkedSession(const Detector& d, cv::Size size, int maxFaces = 1) : size_(size) {
        s_ = qx_session_create();
        qx_init(s_, QUEXAL_DATA_ROOT, size.width, -size.height, 0, 0);
        const std::vector<uint8_t> marker = markerPicture();
        qx_set_mask_image(s_, marker.data(), kMarkerWidth, kMarkerHeight, kGlassesKind, QX_MASK_MAGIC, 0, 0);
        qx_set_option(s_, "face_detector", d.faceDetector);
        if (d.minFacePermille > 0) qx_set_option(s_, "min_face_permille", d.minFacePermille);
        if (maxFaces > 1) qx_set_option(s_, "max_faces", maxFaces);
    }
    ~MarkedSession() { qx_session_destroy(s_); }
    MarkedSession(const MarkedSession&) = delete;
    MarkedSession& operator=(const MarkedSession&) = delete;

    void restart() { qx_init(s_, QUEXAL_DATA_ROOT, size_.width, -size_.height, 0, 0); }
    // The frame with the mask drawn on it.
    cv::Mat process(const cv::Mat& frame) {
        cv::Mat out = frame.clone();
        qx_process_mask(s_, out.data, 0, 0);
        return out;
    }
    QxSession* get() { return s_; }

private:
    QxSession* s_;
    cv::Size size_;
};

// ---------------------------------------------------------------- tallies

double wrapDegrees(double a) { return std::remainder(a, 360.0); }

// Where the drawn midpoint sits from the true one, in the face's own axes
// (along the eye line to the image-right eye; down the face), in E.
cv::Point2d offsetOnFace(const Eyes& drawn, const Eyes& truth) {
    const cv::Point2d along = (truth.right - truth.left) * (1.0 / truth.distance());
    const cv::Point2d down(-along.y, along.x);
    const cv::Point2d d = (drawn.midpoint() - truth.midpoint()) * (1.0 / truth.distance());
    return {d.dot(along), d.dot(down)};
}

// How one face sat under one detector: mean offset and scale.
struct FaceBias {
    cv::Point2d offsetSum;
    double scaleSum = 0;
    int frames = 0;
};

// The sd of the drawn midpoint over a still face, one series per face (so
// each face's own mean is taken out): px, and px over E.
struct Steadiness {
    std::vector<cv::Point2d> series;
    double eyes = 0;
    std::vector<double> sdPixels, sdEyes;

    void close() {
        if (series.size() >= 2) {
            cv::Point2d m;
            for (const auto& p : series) m += p * (1.0 / series.size());
            double var = 0;
            for (const auto& p : series) var += (p - m).dot(p - m) / series.size();
            sdPixels.push_back(std::sqrt(var));
            sdEyes.push_back(std::sqrt(var) / eyes);
        }
        series.clear();
    }
};

// What one detector did over some sequences.
struct Tally {
    int frames = 0, drawn = 0, found = 0, measured = 0;
    double errorSum = 0, errorMax = 0, angleSum = 0, scaleSum = 0;
    std::size_t worstFace = 0;  // where errorMax was seen
    int worstFrame = 0;
    std::vector<FaceBias> byFace;
    Steadiness steadiness;
    double lagSum = 0;  // frames
    int lagFrames = 0;

    void add(const Reading& r, const Eyes& truth, const Scenario& sc, std::size_t face, int i) {
        ++frames;
        drawn += r.drawn;
        if (!r.discs) return;
        const double e = truth.distance();
        const double error = cv::norm(r.discs->midpoint() - truth.midpoint()) / e;
        ++measured;
        errorSum += error;
        if (error > errorMax) errorMax = error, worstFace = face, worstFrame = i;
        angleSum += std::abs(wrapDegrees(r.discs->angleDegrees() - truth.angleDegrees()));
        scaleSum += r.discs->distance() / e;
        found += error <= kFoundWithinEyes;
        if (byFace.size() <= face) byFace.resize(face + 1);
        byFace[face].offsetSum += offsetOnFace(*r.discs, truth);
        byFace[face].scaleSum += r.discs->distance() / e;
        ++byFace[face].frames;
        if (sc.measure == Measure::Steadiness && i >= kSteadyWarmUp) {
            steadiness.series.push_back(r.discs->midpoint());
            steadiness.eyes = e;
        }
        if (sc.measure == Measure::Lag && i >= kLagWarmUp) {
            lagSum += (truth.midpoint().x - r.discs->midpoint().x) / kMoveStep;
            ++lagFrames;
        }
    }
    double percent(int n) const { return 100.0 * n / std::max(1, frames); }
    double mean(double sum) const { return measured ? sum / measured : NAN; }
};

double meanOf(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x / v.size();
    return v.empty() ? NAN : s;
}
double maxOf(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

// ---------------------------------------------------------------- running

struct Run {
    std::vector<Detector> detectors;  // the columns
    std::vector<cv::Mat> photos;
    std::vector<Eyes> eyes;
    cv::Mat launchPad, coffee;
    std::string pictures;
    bool trace = false;  // a line per frame and detector
};

// The first two columns' outputs side by side (neural | default cascades),
// the true eyes ringed on each.
constexpr int kPictureColumns = 2;
void writePicture(const std::string& path, const std::vector<cv::Mat>& outputs, const Eyes& truth) {
    const int columns = std::min<int>(kPictureColumns, static_cast<int>(outputs.size()));
    cv::Mat row;
    cv::hconcat(std::vector<cv::Mat>(outputs.begin(), outputs.begin() + columns), row);
    const int radius = std::max(3, cvRound(truth.distance() * 0.12));
    for (int k = 0; k < columns; ++k) {
        const cv::Point2d offset(k * outputs.front().cols, 0);
        cv::circle(row, truth.left + offset, radius, cv::Scalar(0, 255, 255), 1, cv::LINE_AA);
        cv::circle(row, truth.right + offset, radius, cv::Scalar(0, 255, 255), 1, cv::LINE_AA);
    }
    cv::imwrite(path, row, {cv::IMWRITE_JPEG_QUALITY, 90});
}

std::string fileTag(std::string name) {
    for (char& c : name)
        if (c == ' ' || c == '+') c = c == '+' ? 'p' : '_';
    return name;
}

// One frame's reading: drawn or not, and where.
void printTrace(const Scenario& sc, const FrameShape& shape, int share, const Detector& d, std::size_t face,
                int i, const Reading& r, const Eyes& truth) {
    std::printf("trace %s %dx%d %d%% %s f%zu#%d", sc.name, shape.size.width, shape.size.height, share, d.name,
                face, i);
    if (!r.discs) {
        std::printf(r.drawn ? " one disc\n" : " not drawn\n");
        return;
    }
    const cv::Point2d offset = offsetOnFace(*r.discs, truth);
    std::printf(" err %.3f along %+.3f down %+.3f angle %+.1f scale %.2f\n",
                cv::norm(r.discs->midpoint() - truth.midpoint()) / truth.distance(), offset.x, offset.y,
                wrapDegrees(r.discs->angleDegrees() - truth.angleDegrees()), r.discs->distance() / truth.distance());
}

// One scenario at one frame size and face share, every face, every detector.
std::vector<Tally> runScenario(const Run& run, const Scenario& sc, const FrameShape& shape, int share,
                               std::vector<std::unique_ptr<MarkedSession>>& sessions) {
    std::vector<Tally> tallies(run.detectors.size());
    cv::Mat backdrop;
    cv::resize(run.launchPad, backdrop, shape.size, 0, 0, cv::INTER_CUBIC);
    for (std::size_t f = 0; f < run.photos.size(); ++f) {
        const cv::Mat photo = coveredPhoto(run.photos[f], run.eyes[f], sc.cover);
        SensorNoise noise(shape.size, kSeed + f);
        for (auto& s : sessions) s->restart();
        for (int i = 0; i < sc.frames; ++i) {
            const Shot shot = compose(sc, photo, run.eyes[f], backdrop, share, i, noise);
            std::vector<cv::Mat> outputs;
            for (std::size_t d = 0; d < sessions.size(); ++d) {
                outputs.push_back(sessions[d]->process(shot.frame));
                const Reading reading = readMarker(outputs.back());
                tallies[d].add(reading, shot.truth, sc, f, i);
                if (run.trace) printTrace(sc, shape, share, run.detectors[d], f, i, reading, shot.truth);
            }
            if (!run.pictures.empty() && share == shape.pictureShare && i == sc.frames / 2)
                writePicture(run.pictures + "/" + fileTag(sc.name) + "_" + std::to_string(shape.size.width) +
                                 "_" + std::to_string(f) + ".jpg",
                             outputs, shot.truth);
        }
        for (Tally& t : tallies) t.steadiness.close();
    }
    return tallies;
}

// A table's header: the leading columns, then each detector's own.
void printHeader(const Run& run, const char* leading, int leadingCount, const char* perDetector,
                 int perDetectorCount) {
    std::printf("|%s", leading);
    for (const Detector& d : run.detectors) std::printf(" %s:%s", d.name, perDetector);
    std::printf("\n|");
    const int columns = leadingCount + static_cast<int>(run.detectors.size()) * perDetectorCount;
    for (int k = 0; k < columns; ++k) std::printf("---|");
    std::printf("\n");
}

void printPlacementRow(const Scenario& sc, const FrameShape& shape, int share, const std::vector<Tally>& t) {
    std::printf("| %s | %dx%d | %d |", sc.name, shape.size.width, shape.size.height, share);
    for (const Tally& x : t) {
        std::printf(" %.0f (%.0f) | %.3f |", x.percent(x.found), x.percent(x.drawn), x.mean(x.errorSum));
        if (x.measured > 0)
            std::printf(" %.3f f%zu#%d |", x.errorMax, x.worstFace, x.worstFrame);
        else
            std::printf(" - |");
        std::printf(" %.1f | %.2f |", x.mean(x.angleSum), x.mean(x.scaleSum));
    }
    std::printf("\n");
}

void printSteadinessRow(const FrameShape& shape, int share, const std::vector<Tally>& t) {
    std::printf("| %dx%d | %d |", shape.size.width, shape.size.height, share);
    for (const Tally& x : t) {
        const Steadiness& st = x.steadiness;
        std::printf(" %.0f | %.2f | %.2f | %.4f |", x.percent(x.found), meanOf(st.sdPixels), maxOf(st.sdPixels),
                    meanOf(st.sdEyes));
    }
    std::printf("\n");
}

void printLagRow(const FrameShape& shape, int share, const std::vector<Tally>& t) {
    std::printf("| %dx%d | %d |", shape.size.width, shape.size.height, share);
    for (const Tally& x : t)
        std::printf(" %.0f | %.3f | %.2f |", x.percent(x.found), x.mean(x.errorSum),
                    x.lagFrames ? x.lagSum / x.lagFrames : NAN);
    std::printf("\n");
}

void addBias(std::vector<FaceBias>& into, const std::vector<FaceBias>& from) {
    if (into.size() < from.size()) into.resize(from.size());
    for (std::size_t f = 0; f < from.size(); ++f) {
        into[f].offsetSum += from[f].offsetSum;
        into[f].scaleSum += from[f].scaleSum;
        into[f].frames += from[f].frames;
    }
}

void printBias(const Run& run, const FrameShape& shape, const std::vector<std::vector<FaceBias>>& bias) {
    std::printf("\n### Upright, %dx%d, each face over all shares: mean offset of the drawn midpoint "
                "(E; along the eye line to the image-right eye, and down the face) and scale\n\n",
                shape.size.width, shape.size.height);
    printHeader(run, " face |", 1, " along | down | scale |", 3);
    for (std::size_t f = 0; f < std::size(kFacePhotos); ++f) {
        bool any = false;
        for (const auto& b : bias) any = any || f < b.size();
        if (!any) break;
        std::printf("| %s |", kFacePhotos[f].file);
        for (const auto& b : bias) {
            const FaceBias x = f < b.size() ? b[f] : FaceBias{};
            const double n = x.frames ? x.frames : NAN;
            std::printf(" %+.3f | %+.3f | %.2f |", x.offsetSum.x / n, x.offsetSum.y / n, x.scaleSum / n);
        }
        std::printf("\n");
    }
}

void runPlacement(const Run& run, const std::vector<const Scenario*>& chosen, const FrameShape& shape,
                  std::vector<std::unique_ptr<MarkedSession>>& sessions) {
    std::printf("\n### Placement, %dx%d, %zu faces x %d frames a row; found %% (drawn %%)\n\n",
                shape.size.width, shape.size.height, run.photos.size(), kSequenceFrames);
    printHeader(run, " scenario | frame | face % |", 3, " found % (drawn %) | err mean | err max | angle ° | scale |", 5);
    std::vector<std::vector<FaceBias>> uprightBias(run.detectors.size());
    for (const Scenario* sc : chosen)
        for (int share : shape.shares) {
            const std::vector<Tally> t = runScenario(run, *sc, shape, share, sessions);
            printPlacementRow(*sc, shape, share, t);
            std::fflush(stdout);
            if (sc->plain())
                for (std::size_t d = 0; d < t.size(); ++d) addBias(uprightBias[d], t[d].byFace);
        }
    if (!uprightBias.front().empty()) printBias(run, shape, uprightBias);
}

void runSteadiness(const Run& run, const Scenario& sc, const FrameShape& shape,
                   std::vector<std::unique_ptr<MarkedSession>>& sessions) {
    std::printf("\n### Still face, %dx%d: sd of the drawn midpoint over %d frames after %d of warm-up "
                "(px: mean and max over the faces; E: mean)\n\n",
                shape.size.width, shape.size.height, kSteadyFrames, kSteadyWarmUp);
    printHeader(run, " frame | face % |", 2, " found % | sd px | sd px max | sd E |", 4);
    for (int share : shape.shares) {
        printSteadinessRow(shape, share, runScenario(run, sc, shape, share, sessions));
        std::fflush(stdout);
    }
}

void runLag(const Run& run, const Scenario& sc, const FrameShape& shape,
            std::vector<std::unique_ptr<MarkedSession>>& sessions) {
    std::printf("\n### Moving %d px a frame, %dx%d: lag in frames (true minus drawn midpoint along the "
                "motion, over frames from %d on)\n\n",
                kMoveStep, shape.size.width, shape.size.height, kLagWarmUp);
    printHeader(run, " frame | face % |", 2, " found % | err mean | lag |", 3);
    for (int share : shape.shares) {
        printLagRow(shape, share, runScenario(run, sc, shape, share, sessions));
        std::fflush(stdout);
    }
}

void runScenarios(const Run& run, const std::vector<const Scenario*>& chosen) {
    std::vector<const Scenario*> placed, still, moving;
    for (const Scenario* sc : chosen)
        (sc->measure == Measure::Placement ? placed : sc->measure == Measure::Steadiness ? still : moving)
            .push_back(sc);
    for (const FrameShape& shape : kShapes) {
        std::vector<std::unique_ptr<MarkedSession>> sessions;
        for (const Detector& d : run.detectors) sessions.push_back(std::make_unique<MarkedSession>(d, shape.size));
        if (!placed.empty()) runPlacement(run, placed, shape, sessions);
        for (const Scenario* sc : still) runSteadiness(run, *sc, shape, sessions);
        for (const Scenario* sc : moving) runLag(run, *sc, shape, sessions);
    }
}

// ---------------------------------------------------------------- rooms

constexpr int kRoomFrames = 300;

// Frame i of a walk through the two faceless photos: enlarged 1 to 1.8
// times, the view panning across them.
cv::Mat roomFrame(const Run& run, cv::Size size, int i, SensorNoise& noise) {
    const cv::Mat& photo = i < kRoomFrames / 2 ? run.launchPad : run.coffee;
    const double zoom = 1.4 + 0.4 * std::sin(i * 0.05);
    cv::Mat big;
    cv::resize(photo, big, cv::Size(cvRound(size.width * zoom), cvRound(size.height * zoom)), 0, 0,
               cv::INTER_CUBIC);
    const double pan = 0.5 + 0.5 * std::sin(i * 0.11);
    const cv::Point corner(cvRound((big.cols - size.width) * pan), cvRound((big.rows - size.height) * (1 - pan)));
    return noise.addTo(big(cv::Rect(corner, size)));
}

void runRooms(const Run& run) {
    std::printf("\n### Rooms without people: frames with anything drawn, of %d (launch pad and coffee, "
                "zoomed and panned)\n\n",
                kRoomFrames);
    printHeader(run, " frame |", 1, " drawn |", 1);
    for (const FrameShape& shape : kShapes) {
        std::printf("| %dx%d |", shape.size.width, shape.size.height);
        for (const Detector& d : run.detectors) {
            MarkedSession s(d, shape.size);
            SensorNoise noise(shape.size, kSeed);
            int drawn = 0;
            for (int i = 0; i < kRoomFrames; ++i) {
                const cv::Mat out = s.process(roomFrame(run, shape.size, i, noise));
                const bool any = readMarker(out).drawn;
                drawn += any;
                if (any && !run.pictures.empty())
                    cv::imwrite(run.pictures + "/room_" + fileTag(d.name) + "_" + std::to_string(shape.size.width) +
                                    "_" + std::to_string(i) + ".jpg",
                                out);
            }
            std::printf(" %d |", drawn);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
}

// ---------------------------------------------------------------- speed

constexpr int kSpeedFrames = 40;

// A still 1280x720 frame with one face (or two, side by side) at the speed
// share, and a faceless one.
cv::Mat speedFrame(const Run& run, int faces) {
    const cv::Size size(1280, 720);
    cv::Mat scene;
    cv::resize(run.launchPad, scene, size, 0, 0, cv::INTER_CUBIC);
    for (int k = 0; k < faces; ++k) {
        const double shiftX = faces == 1 ? 0 : (k == 0 ? -0.25 : 0.25) * size.width;
        const std::size_t f = static_cast<std::size_t>(k) % run.photos.size();  // --faces 1: the same face twice
        const cv::Matx23d m = placement(run.eyes[f], size, kSpeedShare, 0, {shiftX, 0});
        cv::warpAffine(run.photos[f], scene, m, size, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    }
    SensorNoise noise(size, kSeed);
    return noise.addTo(scene);
}

struct Timing {
    double meanMs = 0;
    int drawn = 0, calls = 0;
};

// Mean thread CPU ms of the mask on `frame` once the face is followed.
Timing followedFrame(MarkedSession& s, const cv::Mat& frame) {
    Timing t;
    for (int i = 0; i < 10; ++i) s.process(frame);  // detect, then settle
    cv::Mat work;
    for (int i = 0; i < kSpeedFrames; ++i) {
        work = frame.clone();
        const double start = threadMillis();
        qx_process_mask(s.get(), work.data, 0, 0);
        t.meanMs += (threadMillis() - start) / kSpeedFrames;
        t.drawn += readMarker(work).drawn;
        ++t.calls;
    }
    return t;
}

struct Appearance {
    Timing faceless, appears, gone;
};

// The frames round a face's appearance, each started afresh (qx_init again:
// models and cascades stay loaded) and one untimed faceless frame (the
// buffers' first use), then timed: a faceless frame (a search that finds
// nothing), the face frame (detection, landmarks or eyes, drawing), and a
// faceless frame again (the face just gone).
Appearance appearance(MarkedSession& s, const cv::Mat& frame, const cv::Mat& empty) {
    Appearance a;
    cv::Mat work;
    auto timed = [&](const cv::Mat& input, Timing& t) {
        work = input.clone();
        const double start = threadMillis();
        qx_process_mask(s.get(), work.data, 0, 0);
        t.meanMs += (threadMillis() - start) / kSpeedFrames;
        t.drawn += readMarker(work).drawn;
        ++t.calls;
    };
    for (int i = 0; i < kSpeedFrames; ++i) {
        s.restart();
        s.process(empty);
        timed(empty, a.faceless);
        timed(frame, a.appears);
        timed(empty, a.gone);
    }
    return a;
}

// The bare cv::dnn forward of a model on its input as the session fills it.
double bareForwardMs(const core::ModelDescription& desc, const cv::Mat& frame, const core::ModelRegion& region) {
    core::NetworkRunner runner(desc);
    if (runner.load(QUEXAL_DATA_ROOT) != core::ModelStatus::Ready) return NAN;
    runner.run(frame, region);
    cv::dnn::Net& net = runner.net();
    const std::vector<cv::String> names = net.getUnconnectedOutLayersNames();
    std::vector<cv::Mat> outs;
    net.forward(outs, names);
    const double start = threadMillis();
    for (int i = 0; i < kSpeedFrames; ++i) net.forward(outs, names);
    return (threadMillis() - start) / kSpeedFrames;
}

void printTiming(const char* what, const Timing& t) {
    std::printf("| %s | %.2f | %d/%d |\n", what, t.meanMs, t.drawn, t.calls);
}

void runSpeed(const Run& run) {
    const cv::Size size(1280, 720);
    const cv::Mat one = speedFrame(run, 1), two = speedFrame(run, 2), empty = speedFrame(run, 0);
    std::printf("\n### Speed, 1280x720, face %d %% of the width, one OpenCV thread: thread CPU ms per call "
                "(mean of %d; the machine was shared, so wall times would be noisy)\n\n"
                "| call | ms | frames drawn |\n|---|---|---|\n",
                kSpeedShare, kSpeedFrames);
    MarkedSession neural(kDetectors[0], size), cascades(kDetectors[1], size);
    MarkedSession neuralTwo(kDetectors[0], size, 2);
    const Timing followed = followedFrame(neural, one);
    const Appearance neuralAppears = appearance(neural, one, empty);
    const Timing twoFaces = followedFrame(neuralTwo, two);
    const Timing cascadeFollowed = followedFrame(cascades, one);
    const Appearance cascadeAppears = appearance(cascades, one, empty);
    printTiming("neural, face followed", followed);
    printTiming("neural, face appears (detection, landmarks, drawing)", neuralAppears.appears);
    printTiming("neural, faceless frame (nothing followed)", neuralAppears.faceless);
    printTiming("neural, the frame after the face left", neuralAppears.gone);
    printTiming("neural, two faces followed (max_faces 2)", twoFaces);
    printTiming("cascades, face followed", cascadeFollowed);
    printTiming("cascades, face appears (detection, eyes, drawing)", cascadeAppears.appears);
    printTiming("cascades, faceless frame (nothing followed)", cascadeAppears.faceless);
    printTiming("cascades, the frame after the face left", cascadeAppears.gone);

    // The stock peer: the bare forwards, on the crop and the letterbox the
    // session itself would use.
    const core::ModelRegion letterbox = core::letterboxRegion(
        size, {core::kFaceDetectionShortRange.inputWidth, core::kFaceDetectionShortRange.inputHeight});
    const core::ModelRegion fullLetterbox = core::letterboxRegion(
        size, {core::kFaceDetectionFullRange.inputWidth, core::kFaceDetectionFullRange.inputHeight});
    const core::ModelRegion face = core::stretchRegion(
        size, {core::kFaceLandmarks.inputWidth, core::kFaceLandmarks.inputHeight});
    const double landmarks = bareForwardMs(core::kFaceLandmarks, one, face);
    const double shortRange = bareForwardMs(core::kFaceDetectionShortRange, one, letterbox);
    const double fullRange = bareForwardMs(core::kFaceDetectionFullRange, empty, fullLetterbox);
    std::printf("| bare forward, landmarks | %.2f | |\n| bare forward, short-range detector | %.2f | |\n"
                "| bare forward, full-range detector | %.2f | |\n",
                landmarks, shortRange, fullRange);
    std::printf("\nRatios: followed / landmark forward %.2f; appears / (short-range + landmark forwards) %.2f; "
                "faceless / (short + full-range forwards) %.2f; two faces / (2 landmark forwards) %.2f; "
                "neural followed / cascades followed %.2f; neural appears / cascades appear %.2f\n",
                followed.meanMs / landmarks, neuralAppears.appears.meanMs / (shortRange + landmarks),
                neuralAppears.faceless.meanMs / (shortRange + fullRange), twoFaces.meanMs / (2 * landmarks),
                followed.meanMs / cascadeFollowed.meanMs,
                neuralAppears.appears.meanMs / cascadeAppears.appears.meanMs);
}

// ---------------------------------------------------------------- main

struct Options {
    std::vector<std::string> only;  // empty: everything
    std::size_t faces = std::size(kFacePhotos);
    bool neuralOnly = false;
    bool trace = false;
    std::string pictures;
    bool wants(const std::string& name) const {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    }
};

std::vector<std::string> splitCommas(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma; (comma = s.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(s.substr(start, comma - start));
    parts.push_back(s.substr(start));
    return parts;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc)
            o.only = splitCommas(argv[++i]);
        else if (a == "--neural")
            o.neuralOnly = true;
        else if (a == "--trace")
            o.trace = true;
        else if (a == "--faces" && i + 1 < argc)
            o.faces = std::clamp<std::size_t>(std::strtoul(argv[++i], nullptr, 10), 1, o.faces);
        else
            o.pictures = a;
    }
    return o;
}

}  // namespace
}  // namespace quexal::bench

int main(int argc, char** argv) {
    using namespace quexal::bench;
    cv::setNumThreads(1);
    const Options options = parse(argc, argv);
    const std::string data = QUEXAL_TEST_DATA;
    const std::string samples = data + "/../../data/sample/";
    Run run;
    run.launchPad = load(samples + "rocket_320x240.png");
    run.coffee = load(samples + "coffee_320x240.png");
    run.pictures = options.pictures;
    run.trace = options.trace;
    run.detectors.assign(std::begin(kDetectors), options.neuralOnly ? std::begin(kDetectors) + 1 : std::end(kDetectors));
    for (std::size_t f = 0; f < options.faces; ++f) {
        run.photos.push_back(load(data + "/" + kFacePhotos[f].file));
        run.eyes.push_back(kFacePhotos[f].eyes());
    }
    for (const cv::Mat& m : run.photos)
        if (m.empty()) return 1;
    if (run.launchPad.empty() || run.coffee.empty()) return 1;
    std::vector<cv::Mat> all = run.photos;
    all.push_back(run.launchPad);
    all.push_back(run.coffee);
    if (!photosLackMarkerColours(all)) {
        std::fprintf(stderr, "a photo has the marker's colours: the readings would be wrong\n");
        return 1;
    }

    std::printf("Faces:");
    for (std::size_t f = 0; f < run.photos.size(); ++f) std::printf(" %s", kFacePhotos[f].file);
    std::printf("; noise sigma %.0f; found = drawn with midpoint error <= %.2f E\n", kNoiseSigma, kFoundWithinEyes);

    std::vector<const Scenario*> chosen;
    for (const Scenario& sc : scenarios())
        if (options.wants(sc.name)) chosen.push_back(&sc);
    if (!chosen.empty()) runScenarios(run, chosen);
    if (options.wants("rooms")) runRooms(run);
    if (options.wants("speed")) runSpeed(run);
    return 0;
}
