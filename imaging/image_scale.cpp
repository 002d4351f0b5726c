#include <FreeImage.h>

#include <string>

#include "imaging/image.h"

namespace imaging {

Status Image::Rescale(uint32_t width, uint32_t height, Image& destination) const {
  if (!bitmap_) return Status::Error("cannot scale: there is no picture");
  if (Status size = CheckImageSize(width, height); !size) return Status::Error("cannot scale: " + size.message);
  if (width == GetWidth() && height == GetHeight()) {
    FIBITMAP* copy = FreeImage_Clone(bitmap_);
    if (!copy) return Status::Error("cannot scale: out of memory");
    destination.Reset(copy);
    return Status::Ok();
  }
  FIBITMAP* scaled = FreeImage_Rescale(bitmap_, static_cast<int>(width), static_cast<int>(height), FILTER_BILINEAR);
  if (!scaled) return Status::Error("cannot scale: out of memory or an unsupported pixel format");
  destination.Reset(scaled);
  return Status::Ok();
}

}  // namespace imaging
