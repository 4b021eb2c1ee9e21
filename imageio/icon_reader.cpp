#include "imageio/icon_reader.h"

#include <unistd.h>

#include <algorithm>

#include <QFile>
#include <QImageReader>
#include <vector>

#include "imageio/file_bytes.h"
#include "imageio/picture_loader.h"
#include "imageio/qt_picture_io.h"

namespace textoril {

namespace {

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;

uint32_t le16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }
uint32_t le32(const unsigned char* bytes) { return le16(bytes) | (le16(bytes + 2) << 16); }

bool readAt(int fd, void* buffer, size_t count, uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// An entry's data must be a PNG or start with a bitmap info header.
bool embeddedImageHeader(const unsigned char* start) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::equal(kPng, kPng + 8, start)) return true;
  const uint32_t infoSize = le32(start);
  return infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
}

}  // namespace

bool looksLikeIconFile(std::FILE* file) {
  const int64_t size = fileSize(file);
  if (size < static_cast<int64_t>(kDirectorySize + kEntrySize)) return false;
  const int fd = fileno(file);
  unsigned char directory[kDirectorySize];
  if (!readAt(fd, directory, sizeof directory, 0)) return false;
  const uint32_t type = le16(directory + 2);
  const uint32_t count = le16(directory + 4);
  if (le16(directory) != 0 || (type != 1 && type != 2) || count == 0) return false;
  const uint64_t entriesEnd = kDirectorySize + uint64_t{count} * kEntrySize;
  if (entriesEnd > static_cast<uint64_t>(size)) return false;
  std::vector<unsigned char> entries(count * kEntrySize);
  if (!readAt(fd, entries.data(), entries.size(), kDirectorySize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* entry = &entries[i * kEntrySize];
    const uint64_t bytes = le32(entry + 8);
    const uint64_t offset = le32(entry + 12);
    if (bytes < 8 || offset < entriesEnd || offset + bytes > static_cast<uint64_t>(size)) return false;
    unsigned char start[8];
    if (!readAt(fd, start, sizeof start, offset) || !embeddedImageHeader(start)) return false;
  }
  return true;
}

bool readIconPicture(std::FILE* file, Picture& slot) {
  slot.release();
  if (!looksLikeIconFile(file)) return false;
  const int fd = fileno(file);
  unsigned char directory[kDirectorySize];
  if (!readAt(fd, directory, sizeof directory, 0) || lseek(fd, 0, SEEK_SET) != 0) return false;

  QuietQtMessages quiet;
  QFile device;
  if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
  QImageReader reader(&device, le16(directory + 2) == 1 ? "ico" : "cur");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);

  // The largest image gives the most to convert.
  int best = -1;
  int64_t bestArea = 0;
  QSize bestSize;
  const int count = reader.imageCount();
  for (int i = 0; i < count; ++i) {
    if (!reader.jumpToImage(i)) break;
    const QSize size = reader.size();
    if (!size.isValid() || !pictureSizeAllowed(size.width(), size.height())) continue;
    const int64_t area = int64_t{size.width()} * size.height();
    if (area > bestArea) {
      best = i;
      bestArea = area;
      bestSize = size;
    }
  }
  if (best < 0 || !reader.jumpToImage(best)) return false;

  const int previousLimit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(allocationLimitFor(bestSize.width(), bestSize.height()));
  QImage image;
  const bool read = reader.read(&image);
  QImageReader::setAllocationLimit(previousLimit);
  if (!read || image.isNull() || !pictureSizeAllowed(image.width(), image.height())) return false;
  return copyImageToPicture(image, 32, slot);
}

}  // namespace textoril
