// The lineweights a DWG file stores as codes: an index in the table of standard lineweights, or
// one of the codes for by layer, by block and the default.
#pragma once

#include <cstdint>
#include <iterator>

namespace kit::dwg {

// The standard lineweights in hundredths of a millimetre, by their code.
inline constexpr std::int16_t kStandardLineweights[] = {0,  5,  9,  13, 15, 18, 20,  25,  30,  35,  40,  50,
                                                        53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// The lineweight code a DWG file stores for a lineweight in hundredths of a millimetre: the index
// in the table of standard lineweights (the nearest one not below it), 29 by layer, 30 by block,
// 31 the default.
inline std::uint8_t lineweight_code(int lineweight) {
    if (lineweight == -2) return 30;
    if (lineweight == -3) return 31;
    if (lineweight < 0) return 29;
    for (std::uint8_t i = 0; i < std::size(kStandardLineweights); ++i)
        if (kStandardLineweights[i] >= lineweight) return i;
    return static_cast<std::uint8_t>(std::size(kStandardLineweights) - 1);
}

// The lineweight (hundredths of a millimetre; -1 by layer, -2 by block, -3 default) of the code
// a file stores.
inline std::int16_t lineweight_from_code(unsigned code) {
    if (code < std::size(kStandardLineweights)) return kStandardLineweights[code];
    if (code == 29) return -1;
    if (code == 30) return -2;
    return -3;
}

}  // namespace kit::dwg
