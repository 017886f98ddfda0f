#pragma once

#include "imaging/ImgUtils.h"

#include <cstddef>

// HEIC/HEIF (what phones shoot) through libheif; Qt has no decoder for it.

// True when the bytes start like a HEIF/HEIC/AVIF file.
bool IsHeif(const unsigned char* Data, size_t Size);

// Size of the primary image as displayed (libheif applies the file's rotation and mirroring).
bool ReadHeifSize(const unsigned char* Data, size_t Size, QSize& Upright, QString& Reason);

// Decodes the primary image upright into Out (ARGB32, alpha kept); with UseCMS an embedded ICC
// profile is applied. False with Reason on failure or above MaxImagePixels.
bool DecodeHeif(const unsigned char* Data, size_t Size, bool UseCMS, TBitmap32& Out, QString& Reason);
