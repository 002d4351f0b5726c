// The error of the writing side: a drawing, value or version the format cannot store. The field
// descriptions in format/ throw it for a value that does not fit its field.
#pragma once

#include <stdexcept>

namespace kit::dwg {

class DwgWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kit::dwg
