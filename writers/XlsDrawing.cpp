#include "writers/XlsDrawing.h"

#include <algorithm>

#include "writers/XlsEncoder.h"

namespace dvl {

namespace {

enum : std::uint16_t { xlrObj = 0x005D };

// Office drawing record types.
enum : std::uint16_t {
  fbtDggContainer = 0xF000,
  fbtBStoreContainer = 0xF001,
  fbtDgContainer = 0xF002,
  fbtSpgrContainer = 0xF003,
  fbtSpContainer = 0xF004,
  fbtBSE = 0xF007,
  fbtDgg = 0xF006,
  fbtDg = 0xF008,
  fbtSpgr = 0xF009,
  fbtSp = 0xF00A,
  fbtOpt = 0xF00B,
  fbtClientAnchor = 0xF010,
  fbtClientData = 0xF011,
  fbtSplitMenuColors = 0xF11E,
  fbtBlipPNG = 0xF01E,
};

constexpr std::uint8_t kBlipPNG = 6;
constexpr std::uint16_t kPictureFrame = 75;  // the shape type of a picture
constexpr std::uint32_t kFirstShapeId = 0x400;
constexpr std::size_t kMaxBody = 8224;

void Put8(std::string& out, unsigned v) { out += static_cast<char>(v & 0xFF); }

void Put16(std::string& out, unsigned v) {
  Put8(out, v);
  Put8(out, v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A drawing record: its header, then the content.
std::string Record(std::uint16_t fbt, std::uint16_t version, std::uint16_t instance, const std::string& content) {
  std::string out;
  AppendMSOHeader(out, fbt, version, instance, static_cast<std::uint32_t>(content.size()));
  return out + content;
}

// A container's header for content that follows in pieces.
std::string Header(std::uint16_t fbt, std::uint16_t instance, std::size_t contentSize) {
  std::string out;
  AppendMSOHeader(out, fbt, 0xF, instance, static_cast<std::uint32_t>(contentSize));
  return out;
}

// A 16-byte identifier of store entry i (unique in the file).
std::string Uid(std::size_t i) {
  std::string uid(16, '\0');
  for (int b = 0; b < 8; ++b) uid[static_cast<std::size_t>(b)] = static_cast<char>((i >> (8 * b)) & 0xFF);
  uid[15] = '\x01';
  return uid;
}

// A BIFF record whose body may be longer than a record: the rest in CONTINUE records.
void AppendLongRecord(std::string& out, std::uint16_t id, const std::string& body) {
  for (std::size_t at = 0; at == 0 || at < body.size(); at += kMaxBody) {
    const std::size_t n = std::min(kMaxBody, body.size() - at);
    AppendXLSRecordHeader(out, at == 0 ? id : static_cast<std::uint16_t>(xlrContinue), n);
    out.append(body, at, n);
  }
}

}  // namespace

void AppendXLSDrawingGroup(std::string& Out, const std::vector<std::string>& Pngs) {
  if (Pngs.empty()) return;
  const auto n = static_cast<std::uint32_t>(Pngs.size());
  // The shape ids of the one drawing: the group shape and one frame per picture.
  std::string dgg;
  Put32(dgg, kFirstShapeId + n + 1);  // the next free shape id
  Put32(dgg, 2);                      // id clusters + 1
  Put32(dgg, n + 1);                  // shapes saved
  Put32(dgg, 1);                      // drawings saved
  Put32(dgg, 1);                      // cluster 1: drawing 1,
  Put32(dgg, n + 1);                  // its shape ids used
  std::string store;
  for (std::size_t i = 0; i < Pngs.size(); ++i) {
    const std::string blip = Record(fbtBlipPNG, 0, 0x6E0, Uid(i) + '\xFF' + Pngs[i]);
    std::string bse;
    Put8(bse, kBlipPNG);  // the type for Windows
    Put8(bse, kBlipPNG);  // and for the Mac
    bse += Uid(i);
    Put16(bse, 0x00FF);   // tag
    Put32(bse, static_cast<std::uint32_t>(blip.size()));
    Put32(bse, 1);        // one reference
    Put32(bse, 0);        // in this record, not in a delay stream
    Put32(bse, 0);        // no name
    store += Record(fbtBSE, 2, kBlipPNG, bse + blip);
  }
  // The defaults of new shapes (fill and line colours) and the split menu colours.
  std::string opt;
  for (const auto& [id, value] : {std::pair<unsigned, std::uint32_t>{0x00BF, 0x00080008},
                                  {0x0181, 0x08000009}, {0x01C0, 0x08000040}}) {
    Put16(opt, id);
    Put32(opt, value);
  }
  std::string colors;
  for (std::uint32_t v : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u}) Put32(colors, v);
  const std::string content = Record(fbtDgg, 0, 0, dgg) + Record(fbtBStoreContainer, 0xF, static_cast<std::uint16_t>(n), store) +
                              Record(fbtOpt, 3, 3, opt) + Record(fbtSplitMenuColors, 0, 4, colors);
  AppendLongRecord(Out, xlrMsoDrawingGroup, Record(fbtDggContainer, 0xF, 0, content));
}

void AppendXLSSheetDrawing(std::string& Out, const std::vector<TXLSDrawingAnchor>& Anchors) {
  if (Anchors.empty()) return;
  const auto n = static_cast<std::uint32_t>(Anchors.size());
  // The group shape that holds the frames.
  std::string spgr(16, '\0');
  std::string groupSp;
  Put32(groupSp, kFirstShapeId);
  Put32(groupSp, 0x00000005);  // a group, the patriarch
  const std::string group = Record(fbtSpContainer, 0xF, 0, Record(fbtSpgr, 1, 0, spgr) + Record(fbtSp, 2, 0, groupSp));
  // One frame per picture, each cut after its client data, where its OBJ record follows.
  std::vector<std::string> frames;
  std::size_t framesSize = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const TXLSDrawingAnchor& a = Anchors[i];
    std::string sp;
    Put32(sp, kFirstShapeId + 1 + i);
    Put32(sp, 0x00000A00);  // has an anchor and a shape type
    std::string opt;
    Put16(opt, 0x4104);     // the picture: store entry
    Put32(opt, i + 1);      // (1-based)
    std::string anchor;
    Put16(anchor, 0);       // moved and sized with the cells
    for (unsigned v : {unsigned{a.FromCol}, 0u, unsigned{a.FromRow}, 0u, unsigned{a.ToCol}, 0u, unsigned{a.ToRow}, 0u})
      Put16(anchor, v);
    const std::string content = Record(fbtSp, 2, kPictureFrame, sp) + Record(fbtOpt, 3, 1, opt) +
                                Record(fbtClientAnchor, 0, 0, anchor) + Record(fbtClientData, 0, 0, "");
    frames.push_back(Record(fbtSpContainer, 0xF, 0, content));
    framesSize += frames.back().size();
  }
  std::string dg;
  Put32(dg, n + 1);                 // shapes in the drawing
  Put32(dg, kFirstShapeId + n);     // the last shape id
  const std::string dgRecord = Record(fbtDg, 0, 1, dg);
  const std::size_t spgrSize = group.size() + framesSize;
  const std::string head = Header(fbtDgContainer, 0, dgRecord.size() + 8 + spgrSize) + dgRecord +
                           Header(fbtSpgrContainer, 0, spgrSize) + group;
  for (std::uint32_t i = 0; i < n; ++i) {
    AppendLongRecord(Out, xlrMsoDrawing, (i == 0 ? head : std::string()) + frames[i]);
    // OBJ: a picture object (common data, clipboard format, picture flags, end).
    std::string obj;
    Put16(obj, 0x0015);
    Put16(obj, 0x0012);
    Put16(obj, 0x0008);      // a picture
    Put16(obj, i + 1);       // object id
    Put16(obj, 0x6011);      // locked, printed, automatic fill and line
    obj.append(12, '\0');
    Put16(obj, 0x0007);
    Put16(obj, 0x0002);
    Put16(obj, 0xFFFF);      // clipboard format: not given
    Put16(obj, 0x0008);
    Put16(obj, 0x0002);
    Put16(obj, 0x0001);      // an automatic picture
    Put32(obj, 0);           // end
    AppendXLSRecordHeader(Out, xlrObj, obj.size());
    Out += obj;
  }
}

}  // namespace dvl
