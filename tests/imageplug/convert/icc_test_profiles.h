// ICC profiles for the colour tests, built with Little CMS at test time: an RGB profile with
// wide-gamut primaries and gamma 2.2, and a simple printer-like CMYK profile (CMYK <-> Lab
// tables computed from the naive ink model over sRGB).
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace icctest {

// Takes over the profile and closes it on every path, so the caller must not use the handle
// afterwards. A null profile or a failed save gives an empty vector.
inline std::vector<uint8_t> SaveProfile(cmsHPROFILE profile) {
  std::vector<uint8_t> bytes;
  cmsUInt32Number length = 0;
  // The first call, without a buffer, only reports the size needed; the second call fills the
  // resized buffer.
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &length) && length > 0) {
    bytes.resize(length);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &length)) bytes.clear();
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  return bytes;
}

inline std::vector<uint8_t> WideRgbProfile() {
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0},
                                     {0.1500, 0.0600, 1.0}};
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // All three channels share one curve. The profile keeps its own copies, so the curve is freed
  // once, after the profile is made.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfileTHR(nullptr, &white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return SaveProfile(p);
}

struct LabTransforms {
  cmsHTRANSFORM toLab;
  cmsHTRANSFORM fromLab;
};

// Clamps to 0..1 and rounds to the nearest 16-bit step, so values outside the range saturate
// instead of wrapping: 0.5 gives 32768 and 1.2 gives 65535.
inline cmsUInt16Number Encode(double v) {
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  return static_cast<cmsUInt16Number>(v * 65535.0 + 0.5);
}

// Table samplers over 16-bit encodings (Lab in the version 4 encoding).
inline cmsInt32Number CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const LabTransforms* t = static_cast<const LabTransforms*>(cargo);
  double ink[4];
  for (int i = 0; i < 4; ++i) ink[i] = in[i] / 65535.0;
  const double k = ink[3];
  // Each ink removes its share of one primary and black scales all three: inks 0.2, 0, 0 with
  // black 0.5 give RGB 0.4, 0.5, 0.5.
  const double rgb[3] = {(1 - ink[0]) * (1 - k), (1 - ink[1]) * (1 - k), (1 - ink[2]) * (1 - k)};
  cmsCIELab lab;
  cmsDoTransform(t->toLab, rgb, &lab, 1);
  out[0] = Encode(lab.L / 100.0);
  // The offset of 128 makes room for negative values, so a neutral a of 0 is stored as 128 * 257 =
  // 32896. LabToCmyk undoes the same scaling.
  out[1] = Encode((lab.a + 128.0) / 255.0);
  out[2] = Encode((lab.b + 128.0) / 255.0);
  return 1;
}

inline cmsInt32Number LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const LabTransforms* t = static_cast<const LabTransforms*>(cargo);
  const cmsCIELab lab = {in[0] / 65535.0 * 100.0, in[1] / 65535.0 * 255.0 - 128.0,
                         in[2] / 65535.0 * 255.0 - 128.0};
  double rgb[3];
  cmsDoTransform(t->fromLab, &lab, rgb, 1);
  // Lab nodes outside sRGB come back below 0 or above 1 and must be clamped before the ink
  // formula.
  for (double& v : rgb) v = std::min(1.0, std::max(0.0, v));
  // Black takes the whole shared grey part: RGB 0.4, 0.5, 0.5 gives black 0.5 and inks 0.2, 0, 0.
  // Pure black would divide zero by zero, so its inks are set to 0.
  const double k = 1.0 - std::max(rgb[0], std::max(rgb[1], rgb[2]));
  for (int i = 0; i < 3; ++i)
    out[i] = Encode(k >= 1.0 ? 0.0 : (1.0 - rgb[i] - k) / (1.0 - k));
  out[3] = Encode(k);
  return 1;
}

inline std::vector<uint8_t> CmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  LabTransforms t;
  t.toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
  t.fromLab = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);

  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());

  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* a2bClut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  // The sampler runs here for all 9^4 = 6561 nodes, so the local t and its transforms must stay
  // alive until both tables have been sampled.
  cmsStageSampleCLut16bit(a2bClut, CmykToLab, &t, 0);
  // Identity curves around the table: the layouts the lut tag types can hold.
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(a2b, cmsAT_END, a2bClut);
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  // Writing the tag copied the pipeline. Freeing it also frees the inserted stages, which must not
  // be freed on their own.
  cmsPipelineFree(a2b);

  cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* b2aClut = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
  cmsStageSampleCLut16bit(b2aClut, LabToCmyk, &t, 0);
  cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(b2a, cmsAT_END, b2aClut);
  cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsWriteTag(p, cmsSigBToA0Tag, b2a);
  cmsPipelineFree(b2a);

  cmsDeleteTransform(t.toLab);
  cmsDeleteTransform(t.fromLab);
  return SaveProfile(p);
}

}  // namespace icctest
