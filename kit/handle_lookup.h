// Objects of many handles at once: for a reader that looks up every handle of a long list (the
// entities of a space, the records of a table), in about the time of one walk over the objects,
// rather than one search of the database for each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kit/database.h"

namespace kit {

// The handles mostly come in increasing order, as objects are added, so a look-up walks on from
// the last one found, and searches only when a handle comes out of order or far ahead. Valid while
// no object is added to or removed from the database.
class HandleLookup {
 public:
  explicit HandleLookup(const Database& db) : objects_(db.objects_in_order()) {}

  // The object of that handle; null when there is none.
  const Object* find(Handle h) {
    if (at_ < objects_.size() && objects_[at_]->handle > h) at_ = 0;
    for (int k = 0; k < 8 && at_ < objects_.size() && objects_[at_]->handle < h; ++k) ++at_;
    if (at_ < objects_.size() && objects_[at_]->handle < h)
      at_ = static_cast<std::size_t>(std::lower_bound(objects_.begin() + static_cast<std::ptrdiff_t>(at_), objects_.end(), h,
                                                      [](const Object* o, Handle v) { return o->handle < v; }) -
                                     objects_.begin());
    return at_ < objects_.size() && objects_[at_]->handle == h ? objects_[at_] : nullptr;
  }

 private:
  std::vector<const Object*> objects_;
  std::size_t at_ = 0;
};

}  // namespace kit
