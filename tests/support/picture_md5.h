// Zorvan. Licensed under the BSD 2-Clause licence.
// picture_md5.h: the MD5 of a picture the decoder hands out, for comparing decodes frame by frame
#ifndef ZORVAN_TESTS_SUPPORT_PICTURE_MD5_H
#define ZORVAN_TESTS_SUPPORT_PICTURE_MD5_H

#include <string>

#include "zorvan/zorvan_decoder.h"

namespace QuelTest {

/// MD5 (lower-case hex) of the picture in kInfo as planar I420 rows: the luma of the cropped
/// width and height, then each chroma plane of half of them (rounded down), strides skipped.
std::string PictureMd5(const SBufferInfo& kInfo);

}  // namespace QuelTest

#endif
