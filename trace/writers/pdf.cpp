// A one-page PDF: six objects, a content stream of path operators with one path per colour run,
// and a cross-reference table of the objects' byte offsets.
#include <cinttypes>

#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char pdf_prefix[] = "Output-PDF";

// Byte offsets of the objects, counted as they are written.
struct PdfOffsets {
  uint64_t object[7];  // [1] to [6]
  uint64_t xref;
};

static int pdf_write_header(WriterStream* out, PdfOffsets* offsets, int llx, int lly, int urx, int ury) {
  writer_puts(out, "%PDF-1.2\n");
  offsets->object[1] = out->bytes;
  writer_puts(out, "1 0 obj\n   << /Type /Catalog\n      /Outlines 2 0 R\n      /Pages 3 0 R\n   >>\nendobj\n");
  offsets->object[2] = out->bytes;
  writer_puts(out, "2 0 obj\n   << /Type /Outlines\n      /Count 0\n   >>\nendobj\n");
  offsets->object[3] = out->bytes;
  writer_puts(out, "3 0 obj\n   << /Type /Pages\n      /Kids [4 0 R]\n      /Count 1\n   >>\nendobj\n");
  offsets->object[4] = out->bytes;
  writer_printf(out,
                "4 0 obj\n   << /Type /Page\n      /Parent 3 0 R\n      /MediaBox [%d %d %d %d]\n"
                "      /Contents 5 0 R\n      /Resources << /ProcSet 6 0 R >>\n   >>\nendobj\n",
                llx, lly, urx, ury);
  return 0;
}

// Cross-reference entries hold ten digits.
static bool pdf_offset_fits(uint64_t offset) { return offset <= UINT64_C(9999999999); }

static void pdf_write_trailer(WriterStream* out, PdfOffsets* offsets) {
  offsets->object[6] = out->bytes;
  writer_puts(out, "6 0 obj\n   [/PDF]\nendobj\n");
  offsets->xref = out->bytes;
  writer_puts(out, "xref\n0 7\n0000000000 65535 f \n");
  for (int i = 1; i <= 6; ++i) writer_printf(out, "%010" PRIu64 " 00000 n \n", offsets->object[i]);
  writer_printf(out, "trailer\n   << /Size 7\n      /Root 1 0 R\n   >>\nstartxref\n%" PRIu64 "\n%%%%EOF\n",
                offsets->xref);
}

int write_pdf(FILE* file, const char*, int llx, int lly, int urx, int ury, const WriterOptions*,
              SplineSet set, TraceMessageFn message, void* client_data) {
  if (file == stdout) {
    std::fputs("This driver couldn't write to stdout!\n", stderr);
    return -1;
  }
  // The content stream is written once into a counting stream for its length, then to the file.
  WriterStream counter = writer_stream_init(nullptr);
  writer_pdf_path_operators(&counter, set);
  const uint64_t length = counter.bytes;

  WriterStream out = writer_stream_init(file);
  PdfOffsets offsets{};
  int result = pdf_write_header(&out, &offsets, llx, lly, urx, ury);
  if (result != 0) return result;
  offsets.object[5] = out.bytes;
  writer_printf(&out, "5 0 obj\n   << /Length %" PRIu64 " >>\nstream\n", length);
  writer_pdf_path_operators(&out, set);
  writer_puts(&out, "endstream\nendobj\n");
  // The table can only be written once the offsets are known to fit it.
  if (!pdf_offset_fits(out.bytes + 32)) {
    writer_stream_finish(&out, pdf_prefix, nullptr, nullptr);
    return writer_fail(pdf_prefix, "the file is too large for its cross-reference table", message,
                       client_data);
  }
  pdf_write_trailer(&out, &offsets);
  return writer_stream_finish(&out, pdf_prefix, message, client_data);
}
