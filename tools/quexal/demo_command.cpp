// quexal demo: every effect and mode on the synthesised sample clip, each
// written as a video plus stills, and a contact sheet of them all.
#include <cstdio>
#include <filesystem>
#include <optional>

#include <opencv2/imgcodecs.hpp>

#include "commands.h"
#include "quexal/quexal.h"
#include "contact_sheet.h"
#include "demo_clip.h"
#include "effect_runner.h"
#include "host_error.h"
#include "library_host.h"
#include "mask_pictures.h"
#include "media.h"
#include "progress.h"

namespace qxcli {

namespace fs = std::filesystem;

namespace {

// The frame most tiles show: the person in full view, mid-sway.
constexpr int kShowcaseFrame = 45;

// The background-video job plays this clip; no job writes it (each job
// writes SLUG.avi), so none reads a file while it is being overwritten.
constexpr const char* kPanVideo = "background_pan.avi";

// One effect run of the demo: its library call, options, row order and the frame indexes saved as
// PNG stills and tiles. maskPicture, when set, is registered in place of a picture file; stills
// defaults to the showcase frame alone.
struct DemoJob {
    std::string slug;   // output file stem
    std::string label;  // tile label
    EffectChoice choice;
    EffectOptions options;
    RowOrder order = RowOrder::BottomUp;
    cv::Mat maskPicture;
    std::vector<int> stills = {kShowcaseFrame};
};

// What one job leaves for the contact sheet: its still tiles, plus the library's message when it
// refused at any point, in which case input frames stand in for the refused stills.
struct JobResult {
    std::vector<Tile> tiles;
    std::optional<std::string> refusal;
};

// Expects a name that parseEffect accepts, since the optional is dereferenced without a check;
// every name demoJobs passes has one of the forms parseEffect takes.
EffectChoice effect(const std::string& name) {
    return *parseEffect(name);
}

// Builds a job with the single default still at kShowcaseFrame and no mask picture; callers change
// stills or maskPicture afterwards.
DemoJob job(std::string slug, std::string label, const std::string& name,
            EffectOptions options = {}, RowOrder order = RowOrder::BottomUp) {
    DemoJob j;
    j.slug = std::move(slug);
    j.label = std::move(label);
    j.choice = effect(name);
    j.options = std::move(options);
    j.order = order;
    return j;
}

// The full list of demo runs in contact-sheet order: five colour modes, lens modes 1 to 7, fire,
// one mask job per sample mask picture (three for kind 2), two eye bands and six background
// setups. Picture backgrounds read the coffee sample; the video one reads the pan video that
// demoCommand writes into out before any job runs.
std::vector<DemoJob> demoJobs(const fs::path& samples, const fs::path& out) {
    std::vector<DemoJob> jobs;
    // Colour and lens frames go to the library top row first, the rest in
    // the bottom-up order of a bitmap host, so both orders are exercised.
    for (const char* mode : {"negative", "grey", "glow", "softgrey", "sepia"})
        jobs.push_back(job(std::string("colour_") + mode, std::string("colour:") + mode,
                           std::string("colour:") + mode, {}, RowOrder::TopDown));
    // lensName adds the library's name for each mode to the label, e.g. "lens:3 " followed by the
    // name of mode 3.
    for (int mode = 1; mode <= 7; ++mode)
        jobs.push_back(job("lens_" + std::to_string(mode),
                           "lens:" + std::to_string(mode) + " " + lensName(mode),
                           "lens:" + std::to_string(mode), {}, RowOrder::TopDown));
    jobs.push_back(job("fire", "fire", "fire"));

    for (const MaskPicture& m : sampleMaskPictures()) {
        EffectOptions o;
        o.kind = m.kind;
        // The label word is the file name up to its first underscore, so "glasses_a.png" gives
        // "glasses"; with no underscore, find returns npos and the whole name is kept.
        const std::string what = m.file.substr(0, m.file.find('_'));
        DemoJob mask = job("mask_kind" + std::to_string(m.kind),
                           "mask kind " + std::to_string(m.kind) + " " + what, "mask", o);
        // These pixels reach the runner through setMaskPicture in runJob, so options.picture stays
        // empty.
        mask.maskPicture = m.pixels;
        // Kinds 2 and 8 both wear glasses; the stills through the sway tell
        // them apart.
        if (m.kind == 2) mask.stills = {28, 45, 62, 76};
        jobs.push_back(mask);
        // The kind-2 job is pushed first and then copied twice, once with the neural face detector
        // and once relabelled as kind 8. Both copies keep the four stills set above, so the sheet
        // shows kinds 2 and 8 at the same frames.
        if (m.kind == 2) {
            DemoJob neural = mask;
            neural.slug = "mask_kind2_neural";
            neural.label = "mask kind 2 glasses, neural detector";
            neural.options.faceDetector = QX_FACE_DETECTOR_NEURAL;
            jobs.push_back(neural);
            mask.slug = "mask_kind8";
            mask.label = "mask kind 8 glasses";
            mask.options.kind = 8;
            jobs.push_back(mask);
        }
    }
    jobs.push_back(job("eyes_pixelate", "eyes:pixelate", "eyes:pixelate"));
    jobs.push_back(job("eyes_blur", "eyes:blur", "eyes:blur"));

    // Every background variant starts from the coffee picture as its source, and each copy then
    // changes one thing: the source file, the halo or the cut line.
    EffectOptions picture;
    picture.source = (samples / "coffee_320x240.png").string();
    EffectOptions video = picture;
    video.source = (out / kPanVideo).string();
    EffectOptions halo = picture;
    halo.halo = true;
    // haloColor holds the library's colour form, so the RGB value goes through qx_halo_color
    // instead of being stored as written.
    halo.haloColor = static_cast<uint32_t>(qx_halo_color(0xFFFF00));  // yellow
    EffectOptions cut = picture;
    cut.cutLine = 60;
    jobs.push_back(job("background_picture", "background picture", "background", picture));
    jobs.push_back(job("background_video", "background video", "background", video));
    jobs.push_back(job("background_halo", "background halo #FFFF00", "background", halo));
    jobs.push_back(
        job("background_cutline", "background cut-line 60", "background", cut, RowOrder::TopDown));
    // The person segmentation: no snapshot, the same clip.
    EffectOptions person = picture;
    person.segmentation = QX_SEGMENTATION_PERSON;
    // Starts from default options, so source stays empty; prepareBackground accepts this because
    // blur is non-zero, and it blurs the background instead of replacing it.
    EffectOptions blur;
    blur.segmentation = QX_SEGMENTATION_PERSON;
    blur.blur = 40;
    jobs.push_back(job("background_person", "background person", "background", person));
    jobs.push_back(job("background_blur", "background:blur 40 person", "background", blur));
    return jobs;
}

// PNG file name of a still, e.g. slug "fire" with frame 45 gives "fire_f45.png".
std::string stillName(const DemoJob& job, int frame) {
    return job.slug + "_f" + std::to_string(frame) + ".png";
}

// Only jobs with several stills add the frame number, e.g. "mask kind 2 glasses, neural detector
// f28"; single-still jobs keep the plain label, whose frame the sheet title gives.
std::string tileLabel(const DemoJob& job, int frame) {
    return job.stills.size() > 1 ? job.label + " f" + std::to_string(frame) : job.label;
}

JobResult runJob(const DemoJob& job, const DemoClip& clip, const std::string& dataRoot,
                 const fs::path& out) {
    JobResult result;
    initLibrary(dataRoot, clip.frames[0].size(), job.order);
    EffectRunner runner(job.choice, job.options, job.order);
    if (!job.maskPicture.empty()) runner.setMaskPicture(job.maskPicture);

    // On a refusal every still becomes an unprocessed input frame labelled with the code, e.g.
    // "fire refused (N)"; tiles already saved from earlier frames stay in the result ahead of
    // them.
    auto refuse = [&](const Outcome& why) {
        result.refusal = job.label + ": " + why.message;
        const std::string text = job.label + " refused (" + std::to_string(why.code) + ")";
        for (int f : job.stills) result.tiles.push_back({clip.frames[f], text, true});
        return result;
    };
    const Outcome ready = runner.prepare(clip.frames[0]);
    if (!ready.ok()) return refuse(ready);

    // Opened at the first accepted frame, so a job refused on frame 0 writes no video, and the
    // writer takes its size from a processed frame.
    std::optional<FrameSink> video;  // opened once a frame is accepted
    Progress progress(job.label, static_cast<int>(clip.frames.size()));
    for (size_t t = 0; t < clip.frames.size(); ++t) {
        // A copy, because apply works in place and the same clip frames feed every job; a fresh
        // copy per frame also keeps each saved tile's pixels from being overwritten by later
        // frames.
        cv::Mat frame = clip.frames[t].clone();
        const Outcome done = runner.apply(frame);
        if (!done.ok()) {
            // Progress is ticked only after an accepted frame, so at t 0 there is nothing to
            // finish.
            if (t > 0) progress.finish();
            return refuse(done);
        }
        if (!video) video.emplace((out / (job.slug + ".avi")).string(), frame.size(), clip.fps);
        video->write(frame);
        progress.tick();
        for (int f : job.stills) {
            if (f != static_cast<int>(t)) continue;
            cv::imwrite((out / stillName(job, f)).string(), frame);
            result.tiles.push_back({frame, tileLabel(job, f), false});
        }
    }
    video->finish();
    progress.finish();
    return result;
}

}  // namespace

// Builds the sample clip from two sample pictures, writes it, its reference stills, the pan video
// and the mask pictures into outDir, runs every demo job and writes a contact sheet of all the
// tiles. Unreadable samples or an unwritable sheet throw HostError; refused effects are only
// listed, and the command still returns 0.
int demoCommand(const DemoArgs& args) {
    const std::string dataRoot = findDataRoot(args.dataOverride);
    const fs::path samples = findSampleRoot() / "sample";
    const fs::path out(args.outDir);
    fs::create_directories(out);

    auto load = [&](const char* name) {
        cv::Mat m = cv::imread((samples / name).string(), cv::IMREAD_COLOR);
        if (m.empty()) throw HostError("cannot read sample " + (samples / name).string());
        return m;
    };
    const DemoClip clip = synthesiseClip(load("astronaut_320x240.png"), load("rocket_320x240.png"));
    {
        FrameSink sink((out / "sample_clip.avi").string(), clip.frames[0].size(), clip.fps);
        for (const cv::Mat& f : clip.frames) sink.write(f);
        sink.finish();
    }
    // Frame 0 is the empty scene; background jobs using the reference segmentation take it as
    // their snapshot, since runJob prepares on frames[0].
    cv::imwrite((out / "sample_empty.png").string(), clip.frames[0]);
    cv::imwrite((out / "sample_person.png").string(), clip.frames[kShowcaseFrame]);
    // Written before the jobs run, because the background_video job opens this file as its source.
    writePanVideo(load("coffee_320x240.png"), (out / kPanVideo).string(), 60, clip.fps);
    writeMaskPictures(out / "masks");

    // The sheet opens with the two input frames, the empty scene and the showcase frame, ahead of
    // the jobs' tiles.
    std::vector<Tile> tiles = {
        {clip.frames[0], "input f0 (empty scene)"},
        {clip.frames[kShowcaseFrame], "input f" + std::to_string(kShowcaseFrame)}};
    std::vector<std::string> refusals;
    for (const DemoJob& job : demoJobs(samples, out)) {
        JobResult r = runJob(job, clip, dataRoot, out);
        tiles.insert(tiles.end(), r.tiles.begin(), r.tiles.end());
        if (r.refusal) refusals.push_back(*r.refusal);
    }

    // The title gives the clip's frame count and size and the default still frame, e.g. "...
    // stills at frame 45 unless noted".
    const std::string title = "Quexal demo: " + std::to_string(clip.frames.size()) + " frames of " +
                              std::to_string(clip.frames[0].cols) + "x" +
                              std::to_string(clip.frames[0].rows) + ", stills at frame " +
                              std::to_string(kShowcaseFrame) + " unless noted";
    const fs::path sheet = out / "contact_sheet.png";
    if (!cv::imwrite(sheet.string(), buildContactSheet(tiles, title)))
        throw HostError("cannot write " + sheet.string());

    std::printf("demo: outputs in %s, contact sheet %s\n", out.string().c_str(),
                sheet.string().c_str());
    if (!refusals.empty()) {
        std::printf("demo: %zu effect(s) refused by the library:\n", refusals.size());
        for (const std::string& r : refusals) std::printf("  %s\n", r.c_str());
    }
    return 0;
}

}  // namespace qxcli
