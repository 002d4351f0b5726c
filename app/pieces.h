// A second way of converting a picture in parts, and two small tools. Nothing in the program calls
// them; they work as plain functions over the imaging layer, the tracing engine and the drawing
// writer, with the main dialog's settings passed in.
//
// CDivdeBitmap::Divide cuts a picture into vertical pieces saved as black-and-white BMP files
// beside it; ConvertPieces traces such pieces and places them as blocks side by side in one
// drawing; TracePiece traces one piece into a drawing builder; ThresholdToMonochrome turns a
// picture into pure black and white by luminance; DumpBitmap writes a bitmap's raw pixels.
//
// Every file these operations write is reserved like the conversion's temporary files, so that no
// file of the user is ever overwritten.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "app/conversion_options.h"
#include "app/convert.h"
#include "app/new_dwg.h"
#include "imaging/status.h"
#include "trace/bitmap.h"

class CDivdeBitmap {
 public:
  virtual ~CDivdeBitmap() = default;

  // Cuts the picture at `path` into `count` vertical pieces of the strip width (the picture's
  // width / count, kept in m_dStripWidth) and its height. Piece s covers the columns from
  // s x the whole strip width on; the last piece takes the rest of the width and is stretched to
  // the common width. Each is saved as a black-and-white (dithered) BMP named "A_<s>.bmp" in the
  // picture's folder, or under another free name when that one exists, and its path appended to
  // `paths`, which is emptied first. When a piece cannot be made, the pieces already written are
  // removed, `paths` is left empty and the failure names the piece.
  imaging::Status Divide(int count, const std::string& path, std::vector<std::string>& paths);

  double m_dStripWidth = 0;
};

// The name of the block made of piece `index`: "Qz_sub_<index>".
std::string PieceBlockName(size_t index);

// Traces every piece file into a block of its own, "Qz_sub_0", "Qz_sub_1", ..., of one drawing in
// the settings' type and version, each referenced once in model space at (index x strip width, 0),
// and saves the drawing at `output`. Each piece file is deleted once traced; after a failure, the
// ones left are deleted too and the failure names the piece; a termination signal removes them
// all, as it removes a conversion's temporaries. A stop request ends the loop: the blocks made so
// far are saved (nothing when there are none: the result is then stopped), and a stop during the
// save of all of them ends it with nothing saved. It runs under the same guard, set-up, save and messages as ConvertImage: memory
// running out at any step gives the memory message, in the resources' language like every other
// text. With a null progress nothing is shown and nothing can stop it.
ConversionResult ConvertPieces(double strip_width, const std::string& output,
                               const std::vector<std::string>& pieces, const ConversionOptions& options,
                               ConversionProgress* progress);

// Traces one piece into `builder` (whose version and type the caller set): through a
// black-and-white copy when the settings ignore colour (the copy is deleted afterwards), with the
// progress's stop object. The piece file itself is left to the caller. No save.
imaging::Status TracePiece(CNewDwg& builder, const std::string& piece, const ConversionOptions& options,
                           ConversionProgress* progress);

// Writes the picture at `path` in pure black and white: white where the luminance
// 0.299 R / 255 + 0.587 G / 255 + 0.114 B / 255 is above 0.9, black elsewhere, as a 24-bit BMP
// beside it named like the picture with every ".bmp" (in any case) replaced by "_x1.bmp" (or
// "_x1.bmp" appended), or under another free name. Returns the written file's path; empty with
// the reason in `error` on failure.
std::string ThresholdToMonochrome(const std::string& path, std::string* error = nullptr);

// Writes "w=<width>, h=<height>, np=<planes>\n" and then the bitmap's height x width x planes
// pixel bytes to the open file; returns the number of pixel bytes written.
size_t DumpBitmap(const TraceBitmap& bitmap, FILE* file);
