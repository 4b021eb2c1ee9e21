// Laying a picture out in shape lines while it is still being decoded. Each
// worker takes the next text line, waits at the gate for the picture rows
// under it, resizes just the block rows the line reads and lays the line out.
// No prepared copy and no grid are made, so a one-shot conversion holds no
// more of the picture than the rows in flight, and the layout runs beside the
// decoder. The text is byte for byte what the prepared copy, its grid and the
// run's shape lines give.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/status.h"
#include "engine/engine.h"
#include "engine/image_preparation.h"
#include "engine/shape_layout.h"
#include "engine/source_row_gate.h"

namespace textoril {

struct ShapeStream {
  const ImageView* source = nullptr;
  SourceRowGate* gate = nullptr;
  PictureSize block;  // the prepared size: the block in its own pixels
  const ShapeLayout* layout = nullptr;
  bool invertTones = false;  // each channel turned round (255 - value), as ConversionSettings::invertTones
  int32_t workerCount = 1;   // threads, the calling one included
};

// Called on the calling thread between its lines, at most once an interval,
// with the share of lines done; false asks the workers to stop.
using ShapeStreamPoll = std::function<bool(int32_t percent)>;

// Lays out every line of the block. Lines are handed out in order, so the
// rows each one waits for come in the order the decoder writes them; a line
// whose rows reach past what the gate's source holds at once waits until
// the lines below it are done. Source rows no line still reads are given up
// as lines end; once every line is done, every row the lines read.
// OK: `text` holds every line, in order. Otherwise no text: cancelled (the
// poll asked to stop), outOfMemory, or sourceIncomplete() (the gate gave up
// before the rows a line needs were there).
// REQUIRES: a valid 24- or 32-bit source; block sides >= 1.
Status streamShapeLines(const ShapeStream& stream, std::string& text, const ShapeStreamPoll& poll,
                                    std::chrono::milliseconds interval);

// How many source rows, from the lowest one not given up, the stream reads
// at once on workerCount threads: the bands of as many consecutive lines.
int32_t shapeStreamRowSpan(int32_t sourceHeight, PictureSize block, const ShapeLayout& layout, int32_t workerCount);

}  // namespace textoril
