// The operations the walker decodes each opcode into, once, and the visitor
// it hands them to. A visitor draws an operation, measures it or only looks
// at it; it never reads opcode bytes of its own nor moves the stream. What a
// record's rows or a QuickTime record's data hold it reads through the
// operation's reader; the walker then steps past whatever it left.
//
// The bytes an operation points into (a mask region, a shape's region or
// polygon, a QuickTime record's description) are the stream's window: they
// are valid for the call, and for a record or a QuickTime record only until
// its reader first moves.
#pragma once

#include <cstdint>
#include <span>

#include "pict/framing.h"
#include "pict/quicktime.h"
#include "pict/records.h"
#include "pict/walk_state.h"

// The rows of a pixel record, one at a time. begin() steps over the record
// ahead of its rows; then each row's stored bytes are looked at with
// window() and stepped over with next(). At most the rows its srcRect draws
// from (count()) are read here: those below it are the walker's.
class PictRowReader {
public:
  PictRowReader(PictStream& stream, const PictPixelRecord& rec, std::uint32_t count)
      : stream_(stream), rec_(rec), count_(count),
        room_(pictMaxStoredRowBytes(rec.rows.rowForm != pictRowsAsStored ? rec.rows.storedRowBytes : rec.rows.rowBytes,
                                    rec.rows.packed != 0)) {}
  PictRowReader(const PictRowReader&) = delete;
  PictRowReader& operator=(const PictRowReader&) = delete;

  bool begin() {
    begun_ = true;
    return stream_.skip(rec_.headerBytes);
  }
  // The next row's bytes at hand, as many as its stored form can take.
  const std::uint8_t* window(std::uint32_t* got) { return stream_.window(room_, got); }
  // Steps over the row just read, `bytes` long.
  bool next(std::uint32_t bytes) {
    ++read_;
    return stream_.skip(bytes);
  }
  std::uint32_t count() const { return count_; }

  bool begun() const { return begun_; }
  std::uint32_t read() const { return read_; }

private:
  PictStream& stream_;
  const PictPixelRecord& rec_;
  std::uint32_t count_;
  std::uint32_t room_;
  std::uint32_t read_ = 0;
  bool begun_ = false;
};

// A QuickTime record's compressed data. begin() steps from the opcode to
// the data; what is read after that is counted, and the walker steps from
// there to the record's end (a codec that read past it damages the
// picture).
class PictDataReader {
public:
  PictDataReader(PictStream& stream, std::uint32_t dataOffset) : stream_(stream), dataOffset_(dataOffset) {}
  PictDataReader(const PictDataReader&) = delete;
  PictDataReader& operator=(const PictDataReader&) = delete;

  bool begin() {
    begun_ = true;
    return stream_.skip(dataOffset_);
  }
  const std::uint8_t* window(std::uint32_t want, std::uint32_t* got) { return stream_.window(want, got); }
  bool skip(std::uint32_t bytes) {
    consumed_ += bytes;
    return stream_.skip(bytes);
  }

  bool begun() const { return begun_; }
  // Bytes from the opcode to where the reads stopped.
  std::uint64_t consumed() const { return dataOffset_ + consumed_; }

private:
  PictStream& stream_;
  std::uint32_t dataOffset_;
  std::uint64_t consumed_ = 0;
  bool begun_ = false;
};

// A pixel record (0x0090 to 0x009B) that draws: its parsed header, its
// colour table parsed into the rows' planes (rec.ctEntries of each hold the
// record's colours, the rest nothing of it), its mask region (empty for
// none) and its rows.
struct PictRecordOp {
  const PictPixelRecord& rec;
  std::uint64_t at; // the stream offset of its opcode
  std::span<const std::uint8_t> mask;
  PictRowReader& rows;
};

// A line (0x0020 to 0x0023): from, to, in the picture's coordinates; drawn
// with the pen.
struct PictLineOp {
  std::int32_t v0, h0, v1, h1;
};

// A shape (0x0030 to 0x008F). rect, round rect, oval, arc and region have
// their rectangle (a region's bounding box) and the arc its angles, the
// "same" opcodes' from the last shape of the family; hasRect is false while
// the family has drawn none. A new polygon or region has its bytes (size
// word first) in data; the "same" ones have none, and their visitor keeps
// the last. pattern and mode are those the verb draws with, before
// HiliteMode: the pen's for frame and paint, the background's or the fill
// pattern in patCopy for erase and fill, black in patXor for invert (no
// pattern). A reserved verb (none) draws nothing.
struct PictShapeOp {
  std::uint16_t op;
  PictFamily family;
  PictVerb verb;
  bool same;
  PictRect rect;
  bool hasRect;
  std::int32_t startAngle, arcAngle;
  std::span<const std::uint8_t> data;
  const PictPattern* pattern;
  std::uint16_t mode;

  // A polygon's points as the stream stores them, v then h, after its size
  // word and bounding box; at most what data holds.
  std::uint32_t points() const { return data.size() >= 10 ? static_cast<std::uint32_t>(data.size() - 10) / 4 : 0; }
  std::int32_t pointV(std::uint32_t i) const { return pict::readS16(data.data() + 10 + 4 * i); }
  std::int32_t pointH(std::uint32_t i) const { return pict::readS16(data.data() + 12 + 4 * i); }
  // The size word of a new polygon or region: what it says it holds.
  std::int32_t size() const { return data.size() >= 2 ? pict::readS16(data.data()) : 0; }
};

// One text opcode (0x0028 to 0x002B): its characters (MacRoman) and where
// it is drawn.
struct PictTextOp {
  const std::uint8_t* chars;
  std::uint32_t count;
  std::int32_t h, v; // the baseline's start
};

// A CompressedQuickTime record (0x8200): what it says of its picture (the
// description, the matrix, the mode), its first bytes from the opcode on as
// the window holds them, its whole length (opcode included) and its data.
struct PictQuickTimeOp {
  const PictQuickTimeImage& image;
  std::span<const std::uint8_t> record;
  std::uint64_t recordBytes;
  PictDataReader& data;
};

class PictVisitor {
public:
  // Each operation goes to its call; a visitor takes those it wants, and
  // whatever it leaves of a record the walker steps over.
  // A Clip region, its size word first.
  virtual PictStatus clip(std::span<const std::uint8_t> /*region*/, const PictWalkState&) { return pictOk; }
  virtual PictStatus record(const PictRecordOp&, const PictWalkState&) { return pictOk; }
  virtual PictStatus line(const PictLineOp&, const PictWalkState&) { return pictOk; }
  virtual PictStatus shape(const PictShapeOp&, const PictWalkState&) { return pictOk; }
  // *advance (0 when called) takes how far past the text's location the
  // pen then stands.
  virtual PictStatus text(const PictTextOp&, const PictWalkState&, std::int32_t* /*advance*/) { return pictOk; }
  virtual PictStatus quickTime(const PictQuickTimeOp&, const PictWalkState&) { return pictOk; }
  // A state opcode of a fixed length (the pen, the colours, the Origin, the
  // text state...) with its data, after the walker applied it, for a visitor
  // that wants its exact words.
  virtual void state(std::uint16_t /*op*/, std::span<const std::uint8_t> /*data*/, const PictWalkState&) {}
  // A picture comment (ShortComment, LongComment with its data, where the
  // window holds it whole), for a visitor that wants it; the walker has
  // already taken from it what changes the text state.
  virtual void comment(std::uint16_t /*kind*/, std::span<const std::uint8_t> /*data*/, const PictWalkState&) {}

protected:
  ~PictVisitor() = default;
};
