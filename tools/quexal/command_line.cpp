/*
 * Describes the quexal command line with CLI11. The run, demo and make-masks subcommands set
 * CommandLine::command from their callbacks, and their options write straight into its fields.
 * Validators reject unknown effect names, mask kinds and colours while parsing, and the mask-kind
 * transform turns a name into its number. finishRunArgs then works on what parsing stored: it
 * turns the halo, segmentation and face-detector texts into library values and checks the
 * combinations no single option can check, throwing HostError. The run help footer is built from
 * the library's own name lists.
 */
#include "command_line.h"

#include <exception>

#include <CLI/CLI.hpp>

#include "host_error.h"
#include "quexal/quexal.hpp"

#ifndef QUEXAL_VERSION
// Used only when the build defines no version.
#define QUEXAL_VERSION "unknown"
#endif

namespace qxcli {

namespace {

// Upper bound of --cut-line, a percentage of the height.
constexpr int kMaxCutLine = 100;
constexpr int kHelpColumn = 22;

std::string knownList() {
    std::string all;
    // Comma-joined effect names, for the unknown-effect message.
    for (const std::string& n : knownEffectNames()) all += (all.empty() ? "" : ", ") + n;
    return all;
}

// Validators without a description, so the help shows the value's own
// name (EFFECT, 0xRRGGBB) rather than a type.
const CLI::Validator kEffectName(
    [](const std::string& text) {
        // A CLI11 check accepts on an empty string; any other string is the error shown.
        return parseEffect(text) ? std::string()
                                 : "unknown effect '" + text + "' (known: " + knownList() + ")";
    },
    "");

// A mask kind by name or number, handed on as the number.
const CLI::Validator kMaskKind(
    [](std::string& text) {
        // Takes the text by reference so the option receives the kind as a decimal number, whether
        // it was given by name or number.
        const std::optional<int> kind = parseMaskKind(text);
        if (!kind) return "unknown mask kind '" + text + "' (known: " + maskKindList() + ")";
        text = std::to_string(*kind);
        return std::string();
    },
    "");

const CLI::Validator kColour(
    [](const std::string& text) {
        try {
            // Reuses parseColour and drops its result, so --halo accepts exactly the spellings
            // finishRunArgs converts later.
            parseColour("--halo", text);
        } catch (const HostError&) {
            return "expected a colour 0xRRGGBB or #RRGGBB, not '" + text + "'";
        }
        return std::string();
    },
    "");

// `words` filled into lines of at most kFooterWidth columns, the lines
// after the first indented by two spaces.
constexpr std::size_t kFooterWidth = 78;
// Greedy fill: the first word goes on as is. A word that would push a line past 78 columns flushes
// it and starts a new line of two spaces, and no extra space is added after that indent. A word
// longer than the width stays whole.
std::string wrapped(const std::string& words) {
    std::string out, line;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(start, end - start);
        // A line of 75 characters and a 3-letter word gives 75 + 1 + 3 = 79, over 78, so the line
        // breaks.
        if (!line.empty() && line.size() + 1 + word.size() > kFooterWidth) {
            out += line + "\n";
            line = "  ";
        } else if (!line.empty() && line != "  ") {
            line += ' ';
        }
        line += word;
        // After the last word, end is words.size(), so start passes the end and the loop stops.
        start = end + 1;
    }
    return out + line;
}

// The effects and kinds as the library names them.
std::string runFooter() {
    std::string colours, lenses, bands;
    int firstLens = 0, lastLens = 0;
    for (const QxName& m : quexal::names(quexal::NameList::ColourModes))
        colours += std::string("colour:") + m.name + ", ";
    for (const QxName& m : quexal::names(quexal::NameList::LensModes)) {
        lenses += (lenses.empty() ? "" : ", ") + std::string(m.name);
        // firstLens is taken while lenses holds no comma, which is only at the first entry, and
        // lastLens follows every entry. So the footer shows the range from the first listed value
        // to the last.
        firstLens = lenses.find(',') == std::string::npos ? m.value : firstLens;
        lastLens = m.value;
    }
    for (const QxName& m : quexal::names(quexal::NameList::MaskModes))
        if (m.value != QX_MASK_DRAW_PICTURE) bands += std::string("eyes:") + m.name + ", ";
    const std::string effects = "EFFECT: " + colours + "lens:" + std::to_string(firstLens) +
                                " .. lens:" + std::to_string(lastLens) +
                                " or by name lens:" + lenses + "; fire, mask, " + bands +
                                "background.";
    return wrapped(effects) + "\n" + wrapped("KIND: " + maskKindList() + ".") + "\n" +
           R"(INPUT: a picture, a video file or a camera (/dev/video0).
OUTPUT: a picture (.png, .jpg: the last frame; out_%03d.png: every frame), a
  video file (.avi as MJPG, .mp4 as MPEG-4) or a loopback camera
  (v4l2:/dev/video10). It may not be a file the run reads.
Ctrl-C ends a camera run normally; on a file it closes the output and exits
with status 130.)";
}

void describeRun(CLI::App& app, CommandLine& line) {
    CLI::App* run =
        app.add_subcommand("run", "apply one effect to a picture, a video file or a camera");
    // The callbacks and option bindings hold references into line, so line must outlive parsing.
    run->callback([&line] { line.command = Command::Run; });
    run->footer(runFooter());
    RunArgs& r = line.run;
    // An empty type name makes the help show only EFFECT, as the validators' empty descriptions
    // do.
    run->add_option("EFFECT", r.effect, "the effect and its mode (below)")
        ->required()
        ->type_name("")
        ->check(kEffectName);
    run->add_option("INPUT", r.input, "what to read")->required()->type_name("");
    run->add_option("OUTPUT", r.output, "what to write")->required()->type_name("");
    run->add_option("--picture", r.options.picture,
                    "mask: the picture (PNG with alpha; without, opaque)")
        ->type_name("FILE");
    // transform rather than check, because the validator rewrites the value before it is stored.
    run->add_option("--kind", r.options.kind, "mask: where the picture sits (below)")
        ->type_name("KIND")
        ->transform(kMaskKind);
    run->add_option("--source", r.options.source, "background: replacement picture or video")
        ->type_name("FILE");
    run->add_option("--reference", r.options.reference,
                    "background: the empty scene (default: 1st frame)")
        ->type_name("FILE");
    // Kept as text in line.halo. finishRunArgs sets options.halo and converts the colour.
    run->add_option("--halo", line.halo, "background: draw a halo of this colour")
        ->type_name("0xRRGGBB")
        ->check(kColour);
    run->add_option("--cut-line", r.options.cutLine,
                    "background: barrier line at N % of the height")
        ->type_name("N")
        ->check(CLI::Range(0, kMaxCutLine).description(""));
    // Only the name is stored here. finishRunArgs resolves it against the library's list and
    // reports the valid names.
    run->add_option("--segmentation", line.segmentation,
                    "background: reference (a snapshot of the empty scene) or person (none)")
        ->type_name("NAME");
    run->add_option("--blur", r.options.blur,
                    "background: the camera's own frame blurred, N 1..100 (not --source)")
        ->type_name("N")
        ->check(CLI::Range(QX_BKG_BLUR_MIN, QX_BKG_BLUR_MAX).description(""));
    run->add_flag("--exposure-compensation", r.options.exposureCompensation,
                  "background: follow the camera's own exposure changes");
    run->add_option("--min-face", r.options.minFacePermille,
                    "mask, eyes: smallest face in 1/1000 of the width (e.g. 100)")
        ->type_name("PERMILLE")
        ->check(CLI::Range(10, 1000).description(""));
    run->add_option("--face-detector", line.faceDetector,
                    "mask, eyes: cascades (one upright face) or neural (any angle, any light)")
        ->type_name("NAME");
    run->add_option("--max-faces", r.options.maxFaces,
                    "mask, eyes: with the neural detector, draw on up to N faces")
        ->type_name("N")
        ->check(CLI::Range(1, QX_MAX_FACES_LIMIT).description(""));
    // The paired flags write the same field, so the later one on the line wins. With neither,
    // asyncDetect keeps the value RunArgs starts with.
    run->add_flag_callback(
        "--async-detect", [&r] { r.options.asyncDetect = 1; },
        "mask, eyes: find faces beside the stream (default for a camera)");
    run->add_flag_callback(
        "--no-async-detect", [&r] { r.options.asyncDetect = 0; },
        "... every frame waits for its detection (default for a file)");
    run->add_option("--frames", r.frames, "stop after N frames (a still is repeated)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber.description(""));
    run->add_option("--fps", r.fps, "frame rate of the output video (default: the input's)")
        ->type_name("F")
        ->check(CLI::PositiveNumber.description(""));
    // Like the detection flags: the last of --top-down and --bottom-up given wins.
    run->add_flag_callback(
        "--top-down", [&r] { r.order = RowOrder::TopDown; },
        "hand frames to the library top row first");
    run->add_flag_callback(
        "--bottom-up", [&r] { r.order = RowOrder::BottomUp; },
        "... bottom row first (the default)");
    run->add_flag("--show", r.show, "show the output in a window while it runs");
    run->add_option("--data", r.dataOverride, "folder holding QXdata/ (default: found)")
        ->type_name("DIR");
    run->add_flag("--quiet", r.quiet, "no progress output");
}

void describeDemo(CLI::App& app, CommandLine& line) {
    CLI::App* demo = app.add_subcommand(
        "demo", "every effect and mode on a synthesised clip, with a contact sheet");
    demo->callback([&line] { line.command = Command::Demo; });
    demo->add_option("--out", line.demo.outDir, "folder for the videos, stills and contact sheet")
        ->required()
        ->type_name("DIR");
    demo->add_option("--data", line.demo.dataOverride, "folder holding QXdata/ (default: found)")
        ->type_name("DIR");
}

void describeMakeMasks(CLI::App& app, CommandLine& line) {
    CLI::App* masks =
        app.add_subcommand("make-masks", "draw the sample mask pictures as PNG files");
    masks->callback([&line] { line.command = Command::MakeMasks; });
    masks->add_option("DIR", line.masksDir, "folder to write them into (created if needed)")
        ->required()
        ->type_name("");
}

// The library's value of a name from one of its lists, or an error that
// lists the names.
int32_t valueOfName(int32_t list, const std::string& option, const std::string& name) {
    int32_t value = 0;
    // qx_value_of answers 1 when it finds the name and has written value.
    if (qx_value_of(list, name.c_str(), &value) == 1) return value;
    std::string names;
    int32_t count = 0;
    const QxName* all = qx_names(list, &count);
    // Every name of the list is joined for the error, so the message shows the choices.
    for (int32_t i = 0; i < count; ++i) names += (i ? ", " : "") + std::string(all[i].name);
    throw HostError(option + " takes one of " + names + ", not '" + name + "'");
}

}  // namespace

uint32_t parseColour(const std::string& option, const std::string& text) {
    int32_t rgb = 0;
    if (qx_parse_color(text.c_str(), &rgb) != 1)
        throw HostError(option + " takes a colour 0xRRGGBB or #RRGGBB, not '" + text + "'");
    // Hands back the library's halo form of the colour: the vocabulary test shows 0x123456
    // becoming 0x563412.
    return static_cast<uint32_t>(qx_halo_color(rgb));
}

std::string versionText() {
    return std::string("quexal ") + QUEXAL_VERSION;
}

void describeCommandLine(CLI::App& app, CommandLine& line) {
    app.name("quexal");
    app.description("Quexal: real-time video effects on pictures, video files and cameras.");
    app.set_version_flag("--version", versionText());
    // Exactly one subcommand must be given, so command is always set after a successful parse.
    app.require_subcommand(1);
    app.get_formatter()->column_width(kHelpColumn);
    describeRun(app, line);
    describeDemo(app, line);
    describeMakeMasks(app, line);
}

void finishRunArgs(CommandLine& line) {
    RunArgs& r = line.run;
    // An empty --halo leaves the halo off.
    if (!line.halo.empty()) {
        r.options.halo = true;
        r.options.haloColor = parseColour("--halo", line.halo);
    }
    const auto choice = parseEffect(r.effect);
    if (choice && choice->family == Family::Mask) {
        if (r.options.picture.empty())
            throw HostError(
                "mask needs --picture FILE (data/masks/ holds samples) and --kind KIND");
        // A kind of 0 counts as not given.
        if (r.options.kind == 0) throw HostError("mask needs --kind: " + maskKindList());
    }
    if (!line.segmentation.empty())
        r.options.segmentation = valueOfName(QX_NAMES_SEGMENTATIONS, "--segmentation", line.segmentation);
    if (!line.faceDetector.empty())
        r.options.faceDetector = valueOfName(QX_NAMES_FACE_DETECTORS, "--face-detector", line.faceDetector);
    // Checked only after the detector has been resolved from its name, so "--max-faces 3
    // --face-detector neural" passes whatever the order on the command line.
    if (r.options.maxFaces > 1 && r.options.faceDetector != QX_FACE_DETECTOR_NEURAL)
        throw HostError("--max-faces above 1 needs --face-detector neural");
    // A blur of 0 counts as no blur, so background needs a source or a nonzero blur.
    if (choice && choice->family == Family::Background && r.options.source.empty() && r.options.blur == 0)
        throw HostError("background needs --source FILE (a picture or a video file) or --blur N");
    if (r.options.blur != 0 && !r.options.source.empty())
        throw HostError("background takes --source FILE or --blur N, not both");
}

}  // namespace qxcli
