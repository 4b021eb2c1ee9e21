/*
 * Prepares a font for travelling inside a page: it reads whether the font permits this, reduces a
 * text to the code points it shows, and cuts the face down to those as an OpenType file plus a
 * WOFF2 copy. Both font readers open the face through openFace, so they reject the same files.
 * makeFontSubset does not consult the permission itself; asking readEmbeddingPermission first is
 * up to the caller. The only state shared between calls is the process's standard error,
 * redirected under a mutex during compression.
 */
#include "fonttext/font_embedding.h"

#include <hb-subset.h>
#include <hb.h>
#include <woff2/encode.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

#include "fonttext/text_palette.h"
#include "fonttext/windows1252.h"

#include "common/translation.h"

namespace textoril {

namespace {

// HarfBuzz objects are reference counted, so each deleter gives up one reference, not necessarily
// the object.
struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;
using Input = std::unique_ptr<hb_subset_input_t, InputDeleter>;

// Null when the file cannot be read or holds no such face.
Face openFace(const std::string& file, int faceIndex) {
  if (faceIndex < 0) return nullptr;
  Blob blob(hb_blob_create_from_file_or_fail(file.c_str()));
  if (!blob) return nullptr;
  if (static_cast<unsigned>(faceIndex) >= hb_face_count(blob.get())) return nullptr;
  // The face takes its own reference to the blob, so the local one may go when this function
  // returns.
  Face face(hb_face_create(blob.get(), static_cast<unsigned>(faceIndex)));
  // HarfBuzz answers data it cannot parse with an empty face instead of null; having no glyphs is
  // what gives it away.
  if (!face || hb_face_get_glyph_count(face.get()) == 0) return nullptr;
  return face;
}

// The encoder reports each compression on standard error, which belongs to
// the program's own messages; the descriptor points at /dev/null meanwhile.
// Other threads' writes to standard error in that moment are lost too.
class QuietStandardError {
 public:
  // The lock is taken before the body touches the descriptor. Otherwise a second instance could
  // save /dev/null as the original and restore that in the end.
  QuietStandardError() : lock_(mutex()) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If either descriptor could not be had, standard error stays as it is and the compression
    // merely becomes audible.
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    // Flushed while the descriptor still points at /dev/null, so buffered encoder output is
    // dropped there. The lock is released only after this body has restored the descriptor.
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  std::lock_guard<std::mutex> lock_;
  int saved_ = -1;
};

hb_tag_t tagOf(const std::string& name) {
  return hb_tag_from_string(name.data(), static_cast<int>(name.size()));
}

}  // namespace

EmbeddingPermission embeddingPermission(uint16_t fsType) {
  EmbeddingPermission permission;
  permission.fsType = fsType;
  const uint16_t usage = fsType & 0x000F;
  // Older fonts may set several usage bits; the least restrictive one counts.
  const bool restricted = (usage & 0x0002) != 0 && (usage & 0x000C) == 0;
  const bool noSubsetting = (fsType & 0x0100) != 0;
  const bool bitmapsOnly = (fsType & 0x0200) != 0;
  // For example 0x0002 is refused, 0x0006 is allowed because a milder usage bit accompanies the
  // restricted one, and 0x0104 is refused for its subsetting bit.
  permission.allowed = !restricted && !noSubsetting && !bitmapsOnly;
  return permission;
}

std::optional<EmbeddingPermission> readEmbeddingPermission(const std::string& file, int faceIndex) {
  const Face face = openFace(file, faceIndex);
  if (!face) return std::nullopt;
  // A missing table comes back as an empty blob, which the length check below turns into fsType 0,
  // hence allowed.
  const Blob os2(hb_face_reference_table(face.get(), HB_TAG('O', 'S', '/', '2')));
  unsigned length = 0;
  const char* data = hb_blob_get_data(os2.get(), &length);
  // fsType is the big-endian 16-bit field at offset 8 of every OS/2 version.
  if (data == nullptr || length < 10) return embeddingPermission(0);
  // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended; the bytes 01 04
  // give 0x0104.
  const auto high = static_cast<uint8_t>(data[8]);
  const auto low = static_cast<uint8_t>(data[9]);
  return embeddingPermission(static_cast<uint16_t>(high << 8 | low));
}

const std::vector<std::string>& tablesLeftOutOfSubsets() {
  static const std::vector<std::string> tables = {
      "EBDT", "EBLC", "EBSC", "CBDT", "CBLC", "sbix",  // bitmap strikes
      "hdmx", "LTSH", "VDMX",                          // advances per device size
      "fpgm", "prep", "cvt ", "gasp",                  // grid fitting
      "kern", "GPOS", "GSUB", "GDEF", "morx", "kerx",  // kerning and ligatures, switched off on the page
      "trak",                                          // tracking a system may apply by size
      "DSIG", "BDF ", "MATH",                        // neither drawn nor measured in a page
  };
  return tables;
}

Status makeFontSubset(const std::string& file, int faceIndex, const std::vector<char32_t>& codePoints,
                      FontSubset& result) {
  // Cleared first, and again if compression fails, so every error leaves the result empty.
  result = FontSubset{};
  const Face face = openFace(file, faceIndex);
  if (!face) {
    return Status::Error(Status::Code::ioError,
                         substitute(translate("die Schriftdatei kann nicht gelesen werden: %1"), {file}));
  }
  const Input input(hb_subset_input_create_or_fail());
  if (!input) {
    return Status::OutOfMemory();
  }
  // This set and the one for dropped tables belong to the input and must not be destroyed here.
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (const char32_t cp : codePoints) hb_set_add(unicodes, cp);
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const std::string& table : tablesLeftOutOfSubsets()) hb_set_add(dropped, tagOf(table));
  // Goes together with dropping fpgm, prep and cvt: glyph instructions left behind would rely on
  // tables that are gone.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);

  const Face subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) {
    return Status::Error(Status::Code::ioError, translate("die Teilschrift kann nicht erstellt werden"));
  }
  const Blob bytes(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  if (data == nullptr || length == 0) {
    return Status::Error(Status::Code::ioError, translate("die Teilschrift kann nicht erstellt werden"));
  }
  result.sfnt.assign(data, length);

  const auto* sfnt = reinterpret_cast<const uint8_t*>(result.sfnt.data());
  // An upper bound for the buffer. The encoder takes woff2Length as the capacity and overwrites it
  // with the size used, to which the string is cut at the end.
  size_t woff2Length = woff2::MaxWOFF2CompressedSize(sfnt, result.sfnt.size());
  result.woff2.resize(woff2Length);
  bool compressed = false;
  {
    const QuietStandardError quiet;
    compressed = woff2::ConvertTTFToWOFF2(sfnt, result.sfnt.size(), reinterpret_cast<uint8_t*>(result.woff2.data()),
                                          &woff2Length);
  }
  if (!compressed) {
    result = FontSubset{};
    return Status::Error(Status::Code::ioError, translate("die Teilschrift kann nicht als WOFF2 komprimiert werden"));
  }
  result.woff2.resize(woff2Length);
  return Status::Ok();
}

std::vector<char32_t> codePointsOf(std::string_view windows1252Text, const CharPalette* palette) {
  std::array<bool, 256> seen{};
  // The cast matters where char is signed: 0xE4 would otherwise index at -28.
  for (const char byte : windows1252Text) seen[static_cast<uint8_t>(byte)] = true;
  std::vector<char32_t> codePoints;
  for (int code = 1; code < 256; ++code) {
    if (!seen[static_cast<size_t>(code)] || code == '\r' || code == '\n') continue;
    const char32_t character = characterOf(palette, static_cast<uint8_t>(code));
    if (character != 0) codePoints.push_back(character);
  }
  // Byte order is not code point order: in Windows-1252, 0x80 is U+20AC but 0xE4 is U+00E4, so
  // these two swap places.
  std::sort(codePoints.begin(), codePoints.end());
  return codePoints;
}

}  // namespace textoril
