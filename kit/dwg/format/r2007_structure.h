// The file structure of R2007 (AC1021) as the writer makes it and the reader walks it: where the
// file header block and the pages stand, and the fields of the file header.
#pragma once

#include <cstddef>

namespace kit::dwg::r2007 {

inline constexpr std::size_t kHeaderBlockAt = 0x80;
inline constexpr std::size_t kHeaderBlockSize = 0x400;
inline constexpr std::size_t kHeaderCodedSize = 0x3D8;  // the part the readers take as coded data
inline constexpr std::size_t kPagesBase = 0x480;        // page offsets count from here
inline constexpr std::size_t kFileHeaderFields = 0x110; // the decoded file header: 34 longs

// The 64-bit fields of the decoded file header, by their number.
enum HeaderField : std::size_t {
    kHeaderSize, kFileSize, kPagesMapCrcCompressed, kPagesMapCorrection, kPagesMapCrcSeed, kPagesMap2Offset,
    kPagesMap2Id, kPagesMapOffset, kPagesMapId, kHeader2Offset, kPagesMapSizeCompressed, kPagesMapSizeUncompressed,
    kPagesAmount, kPagesMaxId, kUnknown20, kUnknown40, kPagesMapCrcUncompressed, kUnknownF800, kUnknown4, kUnknown1,
    kSectionsAmount, kSectionsMapCrcUncompressed, kSectionsMapSizeCompressed, kSectionsMap2Id, kSectionsMapId,
    kSectionsMapSizeUncompressed, kSectionsMapCrcCompressed, kSectionsMapCorrection, kSectionsMapCrcSeed,
    kStreamVersion, kCrcSeed, kCrcSeedEncoded, kRandomSeed, kHeaderCrc, kHeaderFieldCount
};
static_assert(kHeaderFieldCount * 8 == kFileHeaderFields);

}  // namespace kit::dwg::r2007
