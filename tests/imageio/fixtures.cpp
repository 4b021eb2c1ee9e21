/*
 * Builds small picture files for the tests, puts them on disk and reads loaded pixels back. The
 * makers either drive a codec library, whose output callback appends to a byte vector reached
 * through the library's user pointer, or lay out the header bytes by hand (TGA, BMP, icon). TIFF
 * is the exception: it is written to a temporary directory and read back. The makers that go
 * through a library give an empty vector when it reports failure, so emptiness is their error
 * signal. The seed list at the end runs them on fixed samples and adds files made by command-line
 * encoders; loadBytes, pixelAt and alphaAt serve checks on the loader.
 */
#include "fixtures.h"

#include <gif_lib.h>
#include <libheif/heif.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imageio/picture_loader.h"

namespace textoril::fixtures {

namespace {

// Called by libpng for each piece of output, in file order. The io pointer is the vector whose
// address makePng handed to png_set_write_fn, so that vector must outlive the write.
void appendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Nothing is buffered here, but the function has to exist: given a null flush callback, libpng
// falls back to one that treats the io pointer as a FILE*.
void flushPng(png_structp) {}

// Only the low 16 bits are kept; higher bits are dropped by the casts, so callers may pass a wider
// value.
void putLe16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
// Low half first, each half low byte first: 0x01020304 becomes 04 03 02 01.
void putLe32(Bytes& out, uint32_t value) {
  putLe16(out, value & 0xFFFF);
  putLe16(out, value >> 16);
}

// Writing runs in a C-style function so the library's error longjmp skips no destructor.
int writePngRows(png_structp png, png_infop info, const PngImage* image, png_bytep* rows) {
  // libpng jumps back here on an error in any call below, so this has to stay ahead of them. The 0
  // returned then tells makePng to throw away whatever was already appended.
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_IHDR(png, info, image->width, image->height, image->bitDepth, image->colorType,
               image->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  // The bound of 256 keeps the copy inside the local array however long the given palette is.
  for (size_t i = 0; i < image->palette.size() && i < 256; ++i) {
    palette[i].red = image->palette[i].r;
    palette[i].green = image->palette[i].g;
    palette[i].blue = image->palette[i].b;
  }
  if (!image->palette.empty()) png_set_PLTE(png, info, palette, static_cast<int>(image->palette.size()));
  // The alpha list may be shorter than the palette: entries past its end count as opaque.
  if (!image->paletteAlpha.empty()) {
    png_set_tRNS(png, info, image->paletteAlpha.data(), static_cast<int>(image->paletteAlpha.size()), nullptr);
  }
  // A negative value means no transparent grey. 0 is a real grey level, so it cannot serve as the
  // "unset" mark.
  if (image->transparentGrey >= 0) {
    png_color_16 grey{};
    grey.gray = static_cast<png_uint_16>(image->transparentGrey);
    png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  if (!image->exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(image->exif.size()), const_cast<png_bytep>(image->exif.data()));
  }
  // libpng reads one pointer for each row of the declared height, so the image must supply at
  // least that many rows, also when it is interlaced: libpng picks the pixels of each pass out of
  // the full rows itself.
  png_set_rows(png, info, rows);
  // The identity transform writes the row bytes as they are. Samples under 8 bits must therefore
  // come packed, and 16-bit samples high byte first.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return 1;
}

// The manager has to stay the first member: libjpeg only knows a pointer to it, and the code casts
// that pointer back to this struct to reach the jump buffer.
struct JpegWriteError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the whole process. The jump lands in
// compressJpeg, which then returns 0.
[[noreturn]] void jpegWriteFailed(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1);
}

// Keeps only plain C data on its stack, since an error leaves it by longjmp. The caller must have
// set cinfo->err beforehand, because the first line already reads the jump buffer through it.
int compressJpeg(jpeg_compress_struct* cinfo, const JpegImage* image, unsigned char** out, unsigned long* size) {
  if (setjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump)) return 0;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, out, size);
  cinfo->image_width = image->width;
  cinfo->image_height = image->height;
  cinfo->input_components = image->components;
  cinfo->in_color_space = image->components == 1 ? JCS_GRAYSCALE : image->components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults are derived from in_color_space, so that field must be set first. The call also
  // resets the other parameters, so quality, Adobe marker and scan script have to follow it.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, image->quality, TRUE);
  // For four components the defaults turn the Adobe marker on, and this line decides it anew. The
  // samples themselves go out as given in both cases; only the marker differs.
  if (image->components == 4) cinfo->write_Adobe_marker = image->adobeInverted ? TRUE : FALSE;
  if (image->progressive) jpeg_simple_progression(cinfo);
  // Holds exactly the full script: three passes of one DC scan and 63 AC scans, 3 * 64 = 192
  // entries.
  static jpeg_scan_info manyScans[192];
  if (image->manyScans && image->components == 1) {
    // Every AC coefficient in its own band, each sent in three bit planes.
    int n = 0;
    // The fields are component count, component indexes, first and last coefficient, then the
    // previous and the current bit position. The passes run 0 to 2, 2 to 1 and 1 to 0: the first
    // sends the values without their two lowest bits, and each later one adds a bit. A pass must
    // start at the position where the one before it ended, or libjpeg rejects the script.
    manyScans[n++] = {1, {0}, 0, 0, 0, 2};
    for (int k = 1; k <= 63; ++k) manyScans[n++] = {1, {0}, k, k, 0, 2};
    manyScans[n++] = {1, {0}, 0, 0, 2, 1};
    for (int k = 1; k <= 63; ++k) manyScans[n++] = {1, {0}, k, k, 2, 1};
    manyScans[n++] = {1, {0}, 0, 0, 1, 0};
    for (int k = 1; k <= 63; ++k) manyScans[n++] = {1, {0}, k, k, 1, 0};
    // Set after jpeg_simple_progression, so this script wins when both options are on.
    cinfo->scan_info = manyScans;
    cinfo->num_scans = n;
  }
  jpeg_start_compress(cinfo, TRUE);
  // Extra markers are only accepted between jpeg_start_compress and the first scanline. Exif
  // belongs in APP1, and its data must begin with the "Exif" header that exifWithOrientation adds
  // on request.
  if (!image->exif.empty()) {
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, image->exif.data(), static_cast<unsigned>(image->exif.size()));
  }
  const size_t rowBytes = static_cast<size_t>(image->width) * image->components;
  // libjpeg advances next_scanline itself with each row written, so the loop needs no counter of
  // its own.
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&image->samples[cinfo->next_scanline * rowBytes]);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return 1;
}

void putBe16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
// High half first: 0x01020304 becomes 01 02 03 04.
void putBe32(Bytes& out, uint32_t value) {
  putBe16(out, value >> 16);
  putBe16(out, value & 0xFFFF);
}

// The GIF library compares the returned count with the length it asked for, so returning the full
// length reports success.
int appendGif(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

}  // namespace

// Builds a TIFF structure with one directory: 8 bytes of header, 2 of entry count, three entries
// of 12 bytes and 4 for the next-directory offset, 50 bytes in all, or 56 with the Exif header in
// front. The orientation is written unchecked, so tests can also store values outside 1 to 8.
Bytes exifWithOrientation(int orientation, bool bigEndian, bool withHeader) {
  Bytes out;
  if (withHeader) out = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](uint32_t v) { bigEndian ? putBe16(out, v) : putLe16(out, v); };
  auto put32 = [&](uint32_t v) { bigEndian ? putBe32(out, v) : putLe32(out, v); };
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  // Offsets count from the byte-order mark, not from the Exif header, so the directory is at 8 in
  // both forms.
  put32(8);
  put16(3);  // entries: ImageWidth (LONG), Orientation (SHORT), XResolution offset (LONG)
  // Entries must ascend by tag. Orientation sits in the middle, so a reader has to walk the
  // entries to find it.
  put16(0x0100); put16(4); put32(1); put32(640);
  // A SHORT fills the first two bytes of the four-byte value field in either byte order, hence the
  // value first and the zero padding after it. Writing it with put32 would misplace it in the
  // big-endian form.
  put16(0x0112); put16(3); put32(1); put16(static_cast<uint32_t>(orientation)); put16(0);
  put16(0x011A); put16(5); put32(1); put32(0);
  put32(0);  // no next directory
  return out;
}

Bytes makeWebp(uint32_t width, uint32_t height, const Bytes& samples, bool rgba, const Bytes& exif) {
  uint8_t* encoded = nullptr;
  const int stride = static_cast<int>(width * (rgba ? 4 : 3));
  const size_t size = rgba ? WebPEncodeLosslessRGBA(samples.data(), static_cast<int>(width), static_cast<int>(height),
                                                    stride, &encoded)
                           : WebPEncodeLosslessRGB(samples.data(), static_cast<int>(width), static_cast<int>(height),
                                                   stride, &encoded);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  // On an encoder failure size is 0 and the vector is already empty. Without Exif the plain file
  // is complete, and the mux step is skipped.
  if (size == 0 || exif.empty()) return out;
  WebPMux* mux = WebPMuxNew();
  const WebPData image{out.data(), out.size()};
  const WebPData chunk{exif.data(), exif.size()};
  WebPData assembled{nullptr, 0};
  Bytes withExif;
  // The 1 makes the mux copy its input. If one step fails, withExif stays empty, so a file lacking
  // the wanted Exif is never returned in its place.
  if (WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK && WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK &&
      WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK) {
    withExif.assign(assembled.bytes, assembled.bytes + assembled.size);
  }
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return withExif;
}

// The palette length must be a power of two: GifMakeMapObject returns null for other counts, which
// ends in an empty result. Each index list in use needs width * height entries.
Bytes makeGif(const GifImage& image) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendGif, &error);
  if (gif == nullptr) return {};
  std::vector<GifColorType> colours;
  for (const Rgb& c : image.palette) colours.push_back({c.r, c.g, c.b});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  // Selects GIF89a, the version that has the graphics control extension written below.
  EGifSetGifVersion(gif, true);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, static_cast<int>(image.screenWidth),
                                                static_cast<int>(image.screenHeight), 8, 0, map) == GIF_OK;
  // Runs extraFrames + 1 times, so a plain picture with no extra frames still gets its one frame.
  for (int frame = 0; ok && frame <= image.extraFrames; ++frame) {
    if (image.transparentIndex >= 0 || image.extraFrames > 0) {
      GraphicsControlBlock control{};
      control.DisposalMode = DISPOSAL_UNSPECIFIED;
      control.DelayTime = 1;
      control.TransparentColor = image.transparentIndex >= 0 ? image.transparentIndex : NO_TRANSPARENT_COLOR;
      GifByteType block[4];
      EGifGCBToExtension(&control, block);
      // A control block applies to the image that follows it, so it has to go out before the image
      // descriptor.
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, static_cast<int>(image.left), static_cast<int>(image.top),
                                static_cast<int>(image.width), static_cast<int>(image.height), image.interlaced,
                                nullptr) == GIF_OK;
    // Rows go out in the file's order: for an interlaced picture, pass by pass.
    static const int kFirst[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    const int passes = image.interlaced ? 4 : 1;
    // For a height of 9 the passes write rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7: each row
    // once. A plain picture takes one pass with step 1.
    for (int p = 0; ok && p < passes; ++p) {
      const int first = image.interlaced ? kFirst[p] : 0;
      const int step = image.interlaced ? kStep[p] : 1;
      for (uint32_t y = static_cast<uint32_t>(first); ok && y < image.height; y += static_cast<uint32_t>(step)) {
        const Bytes& indexes = frame > 0 && !image.laterIndexes.empty() ? image.laterIndexes : image.indexes;
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(&indexes[y * image.width]),
                         static_cast<int>(image.width)) == GIF_OK;
      }
    }
  }
  GifFreeMapObject(map);
  // Closing writes the trailer through appendGif and releases the handle, so it runs after a
  // failure too, and out is complete only after it.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok ? out : Bytes{};
}

// Makes frames of one solid colour each, (i, 255 - i, 7) for frame i, so a pixel tells which frame
// was shown. The first covers the whole canvas; later ones leave its top two rows and left two
// columns alone.
Bytes makeAnimatedWebp(uint32_t width, uint32_t height, int frames) {
  WebPMux* mux = WebPMuxNew();
  WebPMuxAnimParams params{};
  params.loop_count = 0;
  params.bgcolor = 0;
  bool ok = WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK &&
            WebPMuxSetCanvasSize(mux, static_cast<int>(width), static_cast<int>(height)) == WEBP_MUX_OK;
  for (int i = 0; ok && i < frames; ++i) {
    // Sides of 2 or less would leave no pixels after the inset, so such frames keep the full size.
    // On a 6 by 5 canvas the later frames are 4 by 3 at (2, 2) and reach the right and bottom
    // edges.
    const bool inset = i > 0 && width > 2 && height > 2;
    const uint32_t w = inset ? width - 2 : width;
    const uint32_t h = inset ? height - 2 : height;
    Bytes samples;
    for (uint32_t p = 0; p < w * h; ++p) {
      samples.insert(samples.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
    }
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGB(samples.data(), static_cast<int>(w), static_cast<int>(h),
                                              static_cast<int>(w * 3), &encoded);
    WebPMuxFrameInfo frame{};
    frame.bitstream = {encoded, size};
    frame.x_offset = inset ? 2 : 0;  // offsets are stored halved: even only
    frame.y_offset = inset ? 2 : 0;
    frame.duration = 10;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_NO_BLEND;
    // The mux copies the bitstream, which is why the encoder's buffer can be freed right after.
    ok = size > 0 && WebPMuxPushFrame(mux, &frame, 1) == WEBP_MUX_OK;
    WebPFree(encoded);
  }
  WebPData assembled{nullptr, 0};
  Bytes out;
  if (ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK) out.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

namespace {
// libheif's write callback; userdata is the vector that makeHeif passes to heif_context_write.
heif_error appendHeif(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<Bytes*>(userdata);
  out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}
}  // namespace

// Takes tightly packed RGB samples, three bytes a pixel. The chain below stops at its first
// failure, so encoder and image may still be null at the releases.
Bytes makeHeif(uint32_t width, uint32_t height, const Bytes& samples, int orientation, bool avif, int quality) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  Bytes out;
  bool ok = heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC,
                                                &encoder).code == heif_error_Ok &&
            heif_image_create(static_cast<int>(width), static_cast<int>(height), heif_colorspace_RGB,
                              heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
            heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(width), static_cast<int>(height),
                                 8).code == heif_error_Ok;
  if (ok) {
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (uint32_t y = 0; y < height; ++y) {
      // Copied row by row because libheif chooses the stride, which may be longer than width * 3.
      std::copy_n(&samples[size_t{y} * width * 3], size_t{width} * 3, plane + static_cast<size_t>(y) * stride);
    }
    heif_encoder_set_lossy_quality(encoder, quality);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // libheif numbers its orientations as Exif does, 1 to 8, so the number passes through by a
    // cast. The samples are not turned here.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    ok = heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok;
    heif_encoding_options_free(options);
    heif_writer writer{1, appendHeif};
    ok = ok && heif_context_write(context, &writer, &out).code == heif_error_Ok;
  }
  if (image != nullptr) heif_image_release(image);
  if (encoder != nullptr) heif_encoder_release(encoder);
  heif_context_free(context);
  return ok ? out : Bytes{};
}

// The command goes through the shell, so callers quote their paths. A program that is not
// installed gives a non-zero status and thus false, the same as one that fails.
bool runCommand(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened and an empty file both give an empty vector.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes makePng(const PngImage& image) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendPng, flushPng);
  std::vector<png_bytep> rows;
  for (const Bytes& row : image.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  // The row pointers and out live in this frame, outside the function the error jump leaves, so
  // their destructors run normally.
  if (!writePngRows(png, info, &image, rows.data())) out.clear();
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes makeJpeg(const JpegImage& image) {
  jpeg_compress_struct cinfo{};
  JpegWriteError error{};
  // jpeg_std_error fills in every handler, so the override of error_exit has to come after it.
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegWriteFailed;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Bytes out;
  // With a null buffer and size 0, libjpeg allocates the output with malloc, which is why it is
  // released with free.
  if (compressJpeg(&cinfo, &image, &buffer, &size)) out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

bool writeTiff(const std::string& path, const TiffImage& image) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samplesPerPixel);
  // A negative photometric means choose by sample count: RGB from three samples up, otherwise grey
  // with 0 as black.
  const int photometric = image.photometric >= 0 ? image.photometric
                          : image.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB
                                                      : PHOTOMETRIC_MINISBLACK;
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, image.compression);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, image.orientation);
  // Puts the whole picture in a single strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
  if (!image.extraSamples.empty()) {
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(image.extraSamples.size()),
                 image.extraSamples.data());
  } else if (image.extraSample != 0 || image.samplesPerPixel == 4) {
    // With four samples the extra one is declared even when its kind is 0, that is, unspecified.
    uint16_t extra = static_cast<uint16_t>(image.extraSample);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const size_t rowSamples = static_cast<size_t>(image.width) * image.samplesPerPixel;
  bool ok = true;
  for (uint32_t y = 0; y < image.height && ok; ++y) {
    // 16-bit samples come from their own list in the machine's byte order, which libtiff also uses
    // for a new file. Other depths take the byte list, rowSamples bytes a row.
    void* row = image.bitsPerSample == 16 ? static_cast<void*>(const_cast<uint16_t*>(&image.samples16[y * rowSamples]))
                                          : static_cast<void*>(const_cast<uint8_t*>(&image.samples[y * rowSamples]));
    // Rows go in ascending order, as compressed strips require. The orientation tag does not
    // reorder them: row 0 is the first stored row, even for a bottom-up picture.
    ok = TIFFWriteScanline(tif, row, y, 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

// The result is read into memory before the temporary directory and its file are removed on
// return.
Bytes makeTiff(const TiffImage& image) {
  TempDir dir;
  const std::string path = dir.path() + "/picture.tif";
  if (!writeTiff(path, image)) return {};
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the 18-byte header and then data untouched. Nothing is inserted for idLength or
// mapLength, and data is not checked against the sides, so the caller controls the file down to
// the byte.
Bytes makeTga(uint8_t imageType, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor,
              const Bytes& data, uint8_t idLength, uint16_t mapLength, uint8_t mapEntryBits) {
  Bytes out{idLength, 0, imageType};
  putLe16(out, 0);
  putLe16(out, mapLength);
  out.push_back(mapEntryBits);
  putLe16(out, 0);
  putLe16(out, 0);
  putLe16(out, width);
  putLe16(out, height);
  out.push_back(depth);
  out.push_back(descriptor);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

namespace {

// File header and 40-byte info header, uncompressed. For 3 by 2 pixels at 8 bits with two colours
// the pixels begin at 14 + 40 + 8 = 62, and with 8 pixel bytes the file size is 70. The height is
// written positive, so the caller must supply rows bottom first.
Bytes bmpHeaders(uint32_t width, uint32_t height, uint16_t bits, uint32_t paletteSize, uint32_t pixelBytes) {
  const uint32_t offset = 14 + 40 + paletteSize * 4;
  Bytes out{'B', 'M'};
  putLe32(out, offset + pixelBytes);
  putLe32(out, 0);
  putLe32(out, offset);
  putLe32(out, 40);
  putLe32(out, width);
  putLe32(out, height);
  putLe16(out, 1);
  putLe16(out, bits);
  putLe32(out, 0);
  putLe32(out, pixelBytes);
  putLe32(out, 2835);
  putLe32(out, 2835);
  putLe32(out, paletteSize);
  putLe32(out, 0);
  return out;
}

}  // namespace

Bytes makeBmp24(uint32_t width, uint32_t height, const std::vector<Rgb>& topDownPixels) {
  // Rows are padded to a multiple of four bytes: a width of 3 gives 9 bytes, rounded up to 12, and
  // a width of 4 needs no padding.
  const uint32_t stride = (width * 3 + 3) & ~3u;
  Bytes out = bmpHeaders(width, height, 24, 0, stride * height);
  for (uint32_t row = 0; row < height; ++row) {
    // The last picture row goes first: with height 2, row 0 of the file takes y = 1.
    const uint32_t y = height - 1 - row;
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb& c = topDownPixels[y * width + x];
      out.insert(out.end(), {c.b, c.g, c.r});
    }
    out.resize(out.size() + (stride - width * 3), 0);
  }
  return out;
}

Bytes makeBmp8(uint32_t width, uint32_t height, const std::vector<Rgb>& palette, const Bytes& topDownIndexes) {
  const uint32_t stride = (width + 3) & ~3u;
  Bytes out = bmpHeaders(width, height, 8, static_cast<uint32_t>(palette.size()), stride * height);
  // Palette entries take four bytes, blue first, with a zero reserved byte. Their count must match
  // the one given to bmpHeaders, or the pixel offset is off.
  for (const Rgb& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    out.insert(out.end(), topDownIndexes.begin() + y * width, topDownIndexes.begin() + (y + 1) * width);
    out.resize(out.size() + (stride - width), 0);
  }
  return out;
}

// Reads each picture's sides from bytes 16 to 23 of its PNG data, so every element must be a real
// PNG; an empty result from makePng may not be passed in.
Bytes makeIcon(const std::vector<Bytes>& pngImages, uint16_t type) {
  Bytes out;
  putLe16(out, 0);
  putLe16(out, type);
  putLe16(out, static_cast<uint16_t>(pngImages.size()));
  // Picture data begins after the 6-byte header and all 16-byte entries: at 38 for two pictures.
  // The second loop must append them in the same order for the running offsets to hold.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(pngImages.size());
  for (const Bytes& png : pngImages) {
    // Width and height as stored in the PNG header (0 stands for 256).
    const uint32_t w = (png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19];
    const uint32_t h = (png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23];
    out.push_back(static_cast<uint8_t>(w >= 256 ? 0 : w));
    out.push_back(static_cast<uint8_t>(h >= 256 ? 0 : h));
    out.push_back(0);
    out.push_back(0);
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, static_cast<uint32_t>(png.size()));
    putLe32(out, offset);
    offset += static_cast<uint32_t>(png.size());
  }
  for (const Bytes& png : pngImages) out.insert(out.end(), png.begin(), png.end());
  return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so the file is closed even after a short write. Its result
  // counts, because buffered bytes may fail only then.
  return std::fclose(file) == 0 && ok;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "textoril-imageio-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. On failure path_
  // stays empty, which the destructor takes as nothing to remove.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error-code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Returns the path whether or not the write succeeded; an existing file of that name is replaced.
std::string TempDir::file(const std::string& name, const Bytes& bytes) const {
  const std::string full = path_ + "/" + name;
  writeFile(full, bytes);
  return full;
}

bool loadBytes(const TempDir& dir, const std::string& name, const Bytes& bytes, Picture& slot) {
  return loadPicture(dir.file(name, bytes), slot).ok();
}

Rgb pixelAt(const Picture& picture, int32_t x, int32_t y) {
  // Rows are stored blue, green, red, with alpha as a fourth byte at 32 bits. The step follows the
  // depth, so this suits 24- and 32-bit pictures.
  const uint8_t* p = picture.row(y) + static_cast<size_t>(x) * (picture.bitsPerPixel() / 8);
  return Rgb{p[2], p[1], p[0]};
}

// Valid only for 32-bit pictures: the step is fixed at four bytes, and a 24-bit row has no alpha
// to read.
uint8_t alphaAt(const Picture& picture, int32_t x, int32_t y) {
  return picture.row(y)[static_cast<size_t>(x) * 4 + 3];
}

namespace {

// Interleaved samples that differ between neighbours and channels and wrap at 256: x = 6, y = 4, c
// = 2 gives 174 + 52 + 142 = 368, stored as 112.
Bytes gradient(uint32_t width, uint32_t height, int components) {
  Bytes out;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) out.push_back(static_cast<uint8_t>(x * 29 + y * 13 + c * 71));
    }
  }
  return out;
}

// Cuts packed samples into rows; a leftover shorter than one row is dropped. rowBytes must be
// above zero, or the loop never ends.
std::vector<Bytes> rowsOf(const Bytes& samples, uint32_t rowBytes) {
  std::vector<Bytes> rows;
  for (size_t at = 0; at + rowBytes <= samples.size(); at += rowBytes) {
    rows.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                      samples.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
  }
  return rows;
}

}  // namespace

// Gives name and content pairs covering varied layouts of each format. A picture that could not be
// made by a library or a command stays in the list under its name with empty content, so users of
// the list have to expect that.
std::vector<std::pair<std::string, Bytes>> seedFiles() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  PngImage rgb{.width = 7, .height = 5, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB,
              .rows = rowsOf(gradient(7, 5, 3), 21)};
  seeds.emplace_back("rgb.png", makePng(rgb));
  PngImage rgba{.width = 6, .height = 6, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB_ALPHA,
               .interlaced = true, .rows = rowsOf(gradient(6, 6, 4), 24)};
  seeds.emplace_back("rgba-interlaced.png", makePng(rgba));
  // Four 2-bit indexes share a byte, the first in the high bits: 0x1B is 0, 1, 2, 3, and the fifth
  // pixel of the row comes from the top of the next byte. The alpha list makes entry 0 transparent
  // and entry 1 half so; the other two are opaque.
  PngImage palette{.width = 5, .height = 3, .bitDepth = 2, .colorType = PNG_COLOR_TYPE_PALETTE,
                  .rows = {{0x1B, 0x00}, {0xE4, 0x40}, {0x55, 0x80}},
                  .palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}},
                  .paletteAlpha = {0, 128}};
  seeds.emplace_back("palette-trns.png", makePng(palette));
  // Six bytes a row make three 16-bit samples, hence a gradient of width 6 for a picture of width
  // 3.
  PngImage grey16{.width = 3, .height = 2, .bitDepth = 16, .colorType = PNG_COLOR_TYPE_GRAY,
                 .rows = rowsOf(gradient(6, 2, 1), 6)};
  seeds.emplace_back("grey16.png", makePng(grey16));
  seeds.emplace_back("rgb.jpg", makeJpeg({.width = 16, .height = 16, .components = 3,
                                          .samples = gradient(16, 16, 3)}));
  seeds.emplace_back("grey-progressive.jpg",
                     makeJpeg({.width = 16, .height = 8, .components = 1, .progressive = true,
                               .samples = gradient(16, 8, 1)}));
  seeds.emplace_back("cmyk.jpg", makeJpeg({.width = 8, .height = 8, .components = 4,
                                           .samples = gradient(8, 8, 4)}));
  seeds.emplace_back("lzw-alpha.tif", makeTiff({.width = 4, .height = 3, .samplesPerPixel = 4,
                                                .extraSample = EXTRASAMPLE_UNASSALPHA,
                                                .compression = COMPRESSION_LZW,
                                                .samples = gradient(4, 3, 4)}));
  seeds.emplace_back("packbits-bottomup.tif",
                     makeTiff({.width = 5, .height = 2, .samplesPerPixel = 1,
                               .compression = COMPRESSION_PACKBITS, .orientation = ORIENTATION_BOTLEFT,
                               .samples = gradient(5, 2, 1)}));
  seeds.emplace_back("rgb24.tga", makeTga(2, 3, 2, 24, 0x20, gradient(3, 2, 3)));
  // 0x83 repeats the pixel FF 7F four times, filling one row; 0x03 announces four literal pixels,
  // the eight bytes after it.
  seeds.emplace_back("rle16.tga", makeTga(10, 4, 2, 16, 0x00, {0x83, 0xFF, 0x7F, 0x03, 1, 2, 3, 4, 5, 6, 7, 8}));
  seeds.emplace_back("rle32-mirrored.tga",
                     makeTga(10, 2, 2, 32, 0x30, {0x81, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12}, 2, 1, 24));
  seeds.emplace_back("palette.bmp", makeBmp8(3, 2, {{1, 2, 3}, {200, 100, 50}}, {0, 1, 0, 1, 1, 0}));
  seeds.emplace_back("rgb.bmp", makeBmp24(3, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15},
                                                 {16, 17, 18}}));
  seeds.emplace_back("icon.ico", makeIcon({makePng(rgba), makePng(rgb)}));
  seeds.emplace_back("rgba-exif.webp", makeWebp(6, 6, gradient(6, 6, 4), true, exifWithOrientation(6)));
  seeds.emplace_back("animated.webp", makeAnimatedWebp(6, 5, 3));
  // The 5 by 9 frame at (1, 1) leaves row 0 and columns 0 and 6 of the 7 by 10 screen uncovered.
  // The first frame is all index 2 and the second all index 1, so the two can be told apart.
  seeds.emplace_back("interlaced-offset.gif",
                     makeGif({.screenWidth = 7, .screenHeight = 10, .left = 1, .top = 1, .width = 5, .height = 9,
                              .interlaced = true, .palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}},
                              .indexes = Bytes(45, 2), .transparentIndex = 3, .extraFrames = 1,
                              .laterIndexes = Bytes(45, 1)}));
  // Orientations 5 to 8 swap the sides, so this 16 by 8 picture stands upright as 8 by 16.
  seeds.emplace_back("exif-turned.jpg", makeJpeg({.width = 16, .height = 8, .components = 3,
                                                  .samples = gradient(16, 8, 3),
                                                  .exif = exifWithOrientation(8, true, true)}));
  seeds.emplace_back("exif-turned.png", makePng({.width = 7, .height = 5, .bitDepth = 8,
                                                 .colorType = PNG_COLOR_TYPE_RGB, .rows = rowsOf(gradient(7, 5, 3), 21),
                                                 .exif = exifWithOrientation(5)}));
  // The library encoders' files, from a PNG with alpha.
  TempDir dir;
  const std::string source = dir.file("source.png", makePng(rgba));
  // Each command must write to the name it is paired with, since the loop below reads the result
  // back under that name.
  const std::vector<std::pair<std::string, std::string>> encoded = {
      {"rgba.heic", "heif-enc -q 50 '" + source + "' -o '" + dir.path() + "/rgba.heic'"},
      {"rgba-lossless.avif", "heif-enc -A -L -p chroma=444 '" + source + "' -o '" + dir.path() + "/rgba-lossless.avif'"},
      {"rgba.jxl", "cjxl '" + source + "' '" + dir.path() + "/rgba.jxl' -d 1 --quiet"},
      {"rgba-lossless.jxl", "cjxl '" + source + "' '" + dir.path() + "/rgba-lossless.jxl' -d 0 --quiet"},
  };
  for (const auto& [name, command] : encoded) {
    seeds.emplace_back(name, runCommand(command) ? readFile(dir.path() + "/" + name) : Bytes{});
  }
  return seeds;
}

}  // namespace textoril::fixtures
