#pragma once

#include "Bitmap.h"
#include "OutputSet.h"
#include "Supersample.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <string_view>

enum class TPictureFormat { Bmp, Png, Tiff, Exr };

// The key of the PNG text chunk that holds the view file's content.
inline constexpr char kViewTextKey[] = "vorelle-view";

// PNG for a name ending in ".png", TIFF for ".tif" or ".tiff", EXR for ".exr" (any case),
// otherwise BMP.
TPictureFormat PictureFormatForName(std::string_view path);

// Writes the picture to an output of a TOutputSet. BMP: the bitmap file as Save Image writes it,
// every pixel's four bytes as they are. PNG and TIFF: 8-bit RGB through Qt's image writer, the
// fourth byte dropped; a PNG carries `viewText` (when not empty; JSON on one line) in the text
// chunk kViewTextKey.
// The picture is read in place (a bitmap is not copied); TIFF is made in memory first (its
// writer seeks). Throws std::runtime_error when the writer fails, and what the output throws.
// An EXR needs the counts (WriteExrPictureData): std::invalid_argument here.
void WritePictureData(TOutputStream& out, const QImage& picture, TPictureFormat format,
                      const std::string& viewText);
void WritePictureData(TOutputStream& out, const TBitmap& bitmap, TPictureFormat format,
                      const std::string& viewText);

// A 16-bit RGB PNG with `viewText` as WritePictureData writes it: the samples as they are, or
// each byte v of the bitmap as v * 257 (the same colour).
void WritePng16Data(TOutputStream& out, const TRgb16Picture& picture, const std::string& viewText);
void WritePng16Data(TOutputStream& out, const TBitmap& bitmap, const std::string& viewText);

// An EXR (TExrWriter) of the bitmap's colours and its counts (Width x Height, row 0 first), with
// `viewText` (JSON on one line, as a PNG holds it) in its header, the fractions of the
// continuous counts (channel NF) when given, and the distance vectors' parts (DEX, DEY) when
// given.
void WriteExrPictureData(TOutputStream& out, const TBitmap& bitmap, const int32_t* counts,
                         const std::string& viewText, const float* fractions = nullptr,
                         const float* distanceX = nullptr, const float* distanceY = nullptr);

// Writes the picture file at `path` through a TOutputSet: replaced whole or not at all.
void WriteExrPicture(const std::string& path, const TBitmap& bitmap, const int32_t* counts,
                     const std::string& viewText, const float* fractions = nullptr,
                     const float* distanceX = nullptr, const float* distanceY = nullptr);
void WritePicture(const std::string& path, const TBitmap& bitmap, TPictureFormat format,
                  const std::string& viewText);
void WritePicture(const std::string& path, const QImage& picture, TPictureFormat format,
                  const std::string& viewText);

// True when the bytes begin with the PNG signature.
bool LooksLikePng(std::string_view bytes);
// The view text of a PNG (its kViewTextKey chunk), read without decoding the pixels, at most
// `limit` bytes of it; empty when it has none or cannot be read.
std::string ReadPngViewText(const std::string& path, size_t limit = SIZE_MAX);
