// The kinds of mask picture: where each sits on the face and the one size
// its picture must have.
#pragma once

#include <cstdint>

namespace quexal::core {

struct MaskKindInfo {
    int32_t kind;
    const char* name;
    int32_t width, height;
    const char* description;
};

inline constexpr int32_t kLargePictureWidth = 200, kLargePictureHeight = 190;
inline constexpr int32_t kSmallPictureWidth = 100, kSmallPictureHeight = 90;

inline constexpr MaskKindInfo kMaskKinds[] = {
    {1, "hat", kLargePictureWidth, kLargePictureHeight,
     "a hat: above the face, swung with the head (200x190)"},
    {2, "glasses", kLargePictureWidth, kLargePictureHeight,
     "glasses or a face mask: on the face point (200x190)"},
    {3, "nose", kSmallPictureWidth, kSmallPictureHeight,
     "a nose or moustache: below the eye line (100x90)"},
    {4, "eyes", kSmallPictureWidth, kSmallPictureHeight,
     "an eye mask: on the eye line (100x90)"},
    {8, "wide", kLargePictureWidth, kLargePictureHeight,
     "wider than the face, just above the face point (200x190)"},
};

// The entry of `kind`, or null for an unknown kind.
inline const MaskKindInfo* findMaskKind(int32_t kind) {
    for (const MaskKindInfo& info : kMaskKinds)
        if (info.kind == kind) return &info;
    return nullptr;
}

}  // namespace quexal::core
