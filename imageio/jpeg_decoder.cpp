#include "imageio/jpeg_decoder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "common/checked_size.h"
#include "common/translation.h"
#include "imageio/exif_orientation.h"
#include "imageio/file_bytes.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"

namespace textoril {

// Plain C state shared with the library; trivially destructible, so a longjmp
// over it is harmless.
struct JpegSession {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  jpeg_source_mgr source;
  std::jmp_buf jump;
  std::FILE* file;  // read on in chunks, so the file is never held whole
  size_t size;      // bytes of the file from its start marker on
  bool ended;       // the file gave out; only end-of-image markers follow
  JOCTET chunk[65536];
  bool created;
  bool fourComponents;  // CMYK or YCCK, delivered by the library as CMYK
  bool invertedInk;     // Adobe files store 255 - ink
  JDIMENSION rowsRead;  // scanlines handed over so far
};

namespace {

constexpr int kRowsPerRead = kMaxRowsPerWrite;
constexpr char kFormat[] = "JPEG";

// Every 8 x 8 block of every component takes at least one bit of a scan (its
// DC code): a byte of data stands for at most eight blocks.
constexpr uint64_t kBlocksPerDataByte = 8;

// How the start of decompression ended.
enum StartResult : int { kLibraryError = 0, kStarted = 1, kSidesRefused = 2, kDataTooShort = 3 };

JpegSession* sessionOf(j_common_ptr cinfo) { return static_cast<JpegSession*>(cinfo->client_data); }
JpegSession* sessionOf(j_decompress_ptr cinfo) { return static_cast<JpegSession*>(cinfo->client_data); }

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) { std::longjmp(sessionOf(cinfo)->jump, 1); }
void jpegEmitMessage(j_common_ptr, int) {}
void jpegOutputMessage(j_common_ptr) {}

void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

// The next chunk of the file. Where the file ends early: warn and supply an
// end-of-image marker so the library completes the picture by its own rules.
boolean sourceFill(j_decompress_ptr cinfo) {
  JpegSession* s = sessionOf(cinfo);
  const size_t got = s->ended ? 0 : std::fread(s->chunk, 1, sizeof s->chunk, s->file);
  if (got > 0) {
    cinfo->src->next_input_byte = s->chunk;
    cinfo->src->bytes_in_buffer = got;
    return TRUE;
  }
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  s->ended = true;
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

// Skipping past the end of the file leaves only its end marker.
void sourceSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  auto left = static_cast<unsigned long>(count);
  while (left > source->bytes_in_buffer) {
    if (sessionOf(cinfo)->ended) return;
    left -= static_cast<unsigned long>(source->bytes_in_buffer);
    source->bytes_in_buffer = 0;
    sourceFill(cinfo);
    if (sessionOf(cinfo)->ended) return;
  }
  source->next_input_byte += left;
  source->bytes_in_buffer -= static_cast<size_t>(left);
}

// setjmp lives in these C-style functions only; their locals are plain values.
int startJpeg(JpegSession* s, long maxMemory) {
  if (setjmp(s->jump)) return kLibraryError;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  s->cinfo.client_data = s;
  s->cinfo.mem->max_memory_to_use = maxMemory;
  s->source.init_source = sourceInit;
  s->source.fill_input_buffer = sourceFill;
  s->source.skip_input_data = sourceSkip;
  s->source.resync_to_restart = jpeg_resync_to_restart;
  s->source.term_source = sourceTerm;
  s->source.next_input_byte = nullptr;
  s->source.bytes_in_buffer = 0;
  s->cinfo.src = &s->source;
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);  // EXIF, for the orientation
  if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) return kLibraryError;
  if (!pictureSizeAllowed(s->cinfo.image_width, s->cinfo.image_height)) return kSidesRefused;
  uint64_t blocks = 0;
  for (int c = 0; c < s->cinfo.num_components; ++c) {
    blocks += uint64_t{s->cinfo.comp_info[c].width_in_blocks} * s->cinfo.comp_info[c].height_in_blocks;
  }
  if (!dataCouldFill(uint64_t{s->cinfo.image_width} * s->cinfo.image_height, blocks, s->size, kBlocksPerDataByte)) {
    return kDataTooShort;
  }
  // A progressive file keeps one 16-bit coefficient per sample of every
  // component until the end; the cap grows with the picture that needs it.
  const uint64_t coefficientBytes = static_cast<uint64_t>(s->cinfo.num_components) * 2;
  const size_t granted = libraryMemoryFor(s->cinfo.image_width, s->cinfo.image_height, coefficientBytes, s->size,
                                          static_cast<size_t>(maxMemory));
  s->cinfo.mem->max_memory_to_use = static_cast<long>(std::min<size_t>(granted, LONG_MAX));
  switch (s->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      s->cinfo.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      s->cinfo.out_color_space = JCS_CMYK;
      s->fourComponents = true;
      s->invertedInk = s->cinfo.saw_Adobe_marker;
      break;
    default:
      return kLibraryError;
  }
  // Files of several scans are taken in scan by scan so their count can be capped.
  if (jpeg_has_multiple_scans(&s->cinfo)) s->cinfo.buffered_image = TRUE;
  if (!jpeg_start_decompress(&s->cinfo)) return kLibraryError;
  if (s->cinfo.output_components != (s->fourComponents ? 4 : 3)) return kLibraryError;
  return kStarted;
}

inline uint8_t inkToLight(unsigned value, unsigned black) {
  return static_cast<uint8_t>((value * black + 127) / 255);
}

void cmykRowToBgr(const JOCTET* cmyk, uint8_t* bgr, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgr[0] = inkToLight(y, k);
    bgr[1] = inkToLight(m, k);
    bgr[2] = inkToLight(c, k);
  }
}

// Writes the scanlines straight into the picture rows (through `cmykRow` for
// four-component files), reporting each batch: there is one output pass, so a
// row once read is final. A library error keeps the rows already written.
int readJpegRows(JpegSession* s, uint8_t* topRow, size_t stride, int32_t ringRows, JOCTET* cmykRow,
                 const RowReporter* rowsDone) {
  if (setjmp(s->jump)) return 0;
  j_decompress_ptr cinfo = &s->cinfo;
  if (cinfo->buffered_image) {
    int outputScan = 0;
    for (;;) {
      const int status = jpeg_consume_input(cinfo);
      if (status == JPEG_SUSPENDED || status == JPEG_REACHED_EOI) {
        outputScan = cinfo->input_scan_number;
        break;
      }
      if (status == JPEG_REACHED_SOS && cinfo->input_scan_number > kMaxJpegScans) {
        outputScan = cinfo->input_scan_number - 1;  // the last scan taken in whole
        break;
      }
    }
    if (outputScan < 1) outputScan = 1;
    jpeg_start_output(cinfo, outputScan);
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION y = cinfo->output_scanline;
    JDIMENSION got = 0;
    if (s->fourComponents) {
      JSAMPROW row = cmykRow;
      got = jpeg_read_scanlines(cinfo, &row, 1);
      if (got == 1) cmykRowToBgr(cmykRow, streamedRow(topRow, stride, ringRows, y), cinfo->output_width, s->invertedInk);
    } else {
      JSAMPROW rows[kRowsPerRead];
      const JDIMENSION count = std::min<JDIMENSION>(kRowsPerRead, cinfo->output_height - y);
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = streamedRow(topRow, stride, ringRows, y + i);
      got = jpeg_read_scanlines(cinfo, rows, count);
    }
    if (got == 0) break;
    s->rowsRead = cinfo->output_scanline;
    rowsDone->report(static_cast<int32_t>(cinfo->output_scanline));
  }
  return 1;
}

}  // namespace

JpegDecoder::JpegDecoder() = default;

JpegDecoder::~JpegDecoder() { release(); }

void JpegDecoder::release() {
  if (session_ && session_->created) jpeg_destroy_decompress(&session_->cinfo);
  session_.reset();
  width_ = 0;
  height_ = 0;
  orientation_ = PictureOrientation::asStored;
}

ProbeAnswer JpegDecoder::probe(std::FILE* file, const std::string&) {
  release();
  unsigned char magic[2];
  if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 0xFF || magic[1] != 0xD8) return ProbeAnswer::notThisFormat;
  std::rewind(file);
  const int64_t bytes = fileSize(file);
  session_.reset(new (std::nothrow) JpegSession{});
  if (!session_) return refuse(Status::OutOfMemory());
  if (bytes < 0) {
    release();
    return ProbeAnswer::notThisFormat;
  }
  session_->file = file;
  session_->size = static_cast<size_t>(bytes);
  session_->cinfo.err = jpeg_std_error(&session_->error);
  session_->error.error_exit = jpegErrorExit;
  session_->error.emit_message = jpegEmitMessage;
  session_->error.output_message = jpegOutputMessage;
  session_->cinfo.client_data = session_.get();
  const long maxMemory = static_cast<long>(std::min<size_t>(loadLimits().maxLibraryMemory, LONG_MAX));
  const int started = startJpeg(session_.get(), maxMemory);
  if (started != kStarted) {
    const int64_t width = session_->cinfo.image_width;
    const int64_t height = session_->cinfo.image_height;
    const bool ended = session_->ended;
    release();
    if (started == kSidesRefused) return refuse(checkPictureSize(kFormat, width, height));
    if (started == kDataTooShort) return refuse(pictureDataTooShort(kFormat, width, height));
    return refuse(pictureDamaged(kFormat, ended ? translate("Datei endet zu früh") : translate("fehlerhafte Daten")));
  }
  width_ = static_cast<int32_t>(session_->cinfo.output_width);
  height_ = static_cast<int32_t>(session_->cinfo.output_height);
  for (jpeg_saved_marker_ptr marker = session_->cinfo.marker_list; marker != nullptr; marker = marker->next) {
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= sizeof kExif &&
        std::memcmp(marker->data, kExif, sizeof kExif) == 0) {
      orientation_ = orientationFromTag(exifOrientation(marker->data, marker->data_length));
      break;
    }
  }
  return ProbeAnswer::picture24;
}

Status JpegDecoder::decode(uint8_t* topRow, size_t stride) {
  if (!session_) return pictureWithoutPixels(kFormat);
  std::vector<JOCTET> cmykRow;
  size_t cmykBytes = 0;
  bool ok = true;
  if (session_->fourComponents) {
    ok = checkedMultiply(static_cast<size_t>(width_), 4, cmykBytes);
    try {
      if (ok) cmykRow.resize(cmykBytes);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  const RowReporter reporter = rowReporter();
  if (!ok) {
    release();
    return Status::OutOfMemory();
  }
  ok = readJpegRows(session_.get(), topRow, stride, ringRows(), cmykRow.data(), &reporter) != 0;
  const bool rows = session_->rowsRead > 0;
  const bool ended = session_->ended;
  release();
  // A file cut short keeps the rows the library made of it.
  if (ok || rows) return Status::Ok();
  return pictureDamaged(kFormat, ended ? translate("Datei endet zu früh") : translate("fehlerhafte Daten"));
}

}  // namespace textoril
