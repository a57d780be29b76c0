// KWFileDesc.h
//
// CKWFileDesc: the descriptor of one recorded file or picture as callers of
// the file system see it: its kwfs URI, file id, times, length, media,
// stream and record types, channel, codecs, picture size and id, names, lock
// status, server id and CUID. A descriptor is set up from a recorded file
// record or a picture record, or field by field; it builds the kwfs URI that
// addresses its file, and the static readers take the CUID and the file id
// back out of such a URI.
//
//   CKWFileDesc desc;
//   desc.Setup(&info, "kwfs://host/x");   // URI kwfs://host/x&filename=01_00_...-...Z-...Z
//   CKWString uri;
//   desc.GetKWFSUri(uri, nullptr);        // kwfs://localhost/cuid=ab12&file-id=01_00_0012_03_00_0100
//
//   CKWUrl url(uri.GetString());
//   tag_KWFILEAVID id;
//   CKWString cuid;
//   if (CKWFileDesc::GetKWFSFileID(url, id) == 0 && CKWFileDesc::GetCUID(url, cuid) == 0) { ... }
//
// One URI per file: a record filled from a name alone (CKWFSMp4File::Init
// and Setup) has disk number -1 (file id "ff_..."), block and file 0 and no
// CUID, so every file of a stream gets the same file id and kwfs URI, and a
// list's Find by URI cannot tell them apart. Set, in this order, before the
// descriptor is set up: the disk number (CKWFSMp4File::Create with the
// disk, or id.IDD), then id.IDB and id.IDF (and id.IDP) that tell the
// disk's files apart, then CUID; then Setup(&rec, base) and GetKWFSUri:
//
//   file.Create(info, 2);  file.Setup(&rec);          // IDD 2
//   rec.id.IDB = block;  rec.id.IDF = number;         // where the file lies
//   strncpy(rec.CUID, "cam-7", KWFS_CUID_SIZE - 1);
//   desc.Setup(&rec, "kwfs://10.0.0.2/rec");          // ...&filename=02_00_0007_00_00_0001-...Z-...Z
//   desc.GetKWFSUri(uri, "kwfs://10.0.0.2/");         // ...cuid=cam-7&file-id=02_00_0007_00_00_0001
//
// The static Exchange gives the recorded file record its JSON form:
//
//   tag_KWFILEAVINFO info = {};
//   IKWJsonNode node;
//   CKWFileDesc::Exchange(info, node, true);   // record -> node
//   CKWString text; node.ToString(text);
//   // {"v":0,"a":0,"w":0,"h":0,"f":0,"len":0,"type":0,"flag":"00000000",
//   //  "tms":"","tme":"","cuid":""}
//
// Ownership: the URI, the save file name and the file name are the
// descriptor's own copies; getters return borrowed pointers, valid until
// the text is replaced or the descriptor destroyed. A descriptor may belong
// to one CKWFileDescList, which owns it then; only the list sets or clears
// that link. Destroying a descriptor that belongs to a list takes it out of
// the list first. Copies (construction and assignment) never carry the link.
#pragma once

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWFileRecords.h>
#include <zeravure/KWListT.h>

#include <cstddef>
#include <cstdint>
#include <new>

class CKWFileDescList;

// The descriptor of one recorded file or picture; see KWFileDesc.h.
class ZERAVURE_API CKWFileDesc : public CKWObject {
 public:
  // Every field at its initial value: no URI or names, file id and length 0,
  // both times empty, channel, record type and frame rate -1, the rest 0.
  CKWFileDesc();
  // An independent copy of every field; the copy belongs to no list.
  CKWFileDesc(const CKWFileDesc& other);
  // Leaves the owner list first, then releases the three texts.
  virtual ~CKWFileDesc();
  // Prints the URI, the file id number and length, and both times.
  virtual void Dump();

  // Descriptors are made and deleted by the hundred thousand, so new and
  // delete take them from a pool of fixed-size chunks instead of the heap
  // (a derived class too large for a chunk goes to the heap). Use them as
  // usual: `new CKWFileDesc` throws std::bad_alloc when no memory is left,
  // the nothrow form gives null.
  static void* operator new(std::size_t size);  // a chunk of the pool; std::bad_alloc when none can be had
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;  // the same; null when no memory is left
  static void* operator new(std::size_t, void* where) noexcept { return where; }  // placement: `where`
  static void operator delete(void* p, std::size_t size) noexcept;  // gives the memory back where it came from
  static void operator delete(void*, void*) noexcept {}             // placement: nothing to give back

  // Copies every field but the list link: a descriptor in a list stays in
  // it, at its place. Self-assignment changes nothing.
  CKWFileDesc& operator=(const CKWFileDesc& other);
  // True when both URIs are non-empty and equal, case included.
  bool operator==(const CKWFileDesc& other) const;
  // True when the URI and `uri` are both non-empty and equal.
  bool operator==(const char* uri) const;

  // Fills the descriptor from a recorded file record: times, file id,
  // length, media type 1, record type, codecs, size, channel (IDC), stream
  // type (IDS), lock status (KWFS_FLAG2_LOCK) and CUID. The URI, picture id,
  // frame rate, names and server id stay. 0, or KWFS_ERR_PARAM for a null record.
  int32_t Setup(tag_KWFILEAVINFO* info);
  // The same, and the URI becomes `base` followed by the record's file part,
  // "&filename=<file id text>-<start>-<stop>" with times as
  // "%04d%02d%02dT%02d%02d%02dZ" (no milliseconds).
  // KWFS_ERR_PARAM for a null record or a null or empty base; nothing changes then.
  int32_t Setup(tag_KWFILEAVINFO* info, const char* base);
  // Fills the descriptor from a picture record: URI `base` followed by
  // "&filename=<file id text>", file id, start time, length, media type (the
  // record's type), size, channel, stream type and picture id. The stop
  // time, codecs, record type, lock status, CUID, frame rate, names and
  // server id stay. KWFS_ERR_PARAM for a null record or a null or empty base; nothing
  // changes then.
  int32_t Setup(tag_KWPIC* pic, const char* base);

  // Sets `out` to the kwfs URI of the descriptor: `prefix` (or
  // "kwfs://localhost/" when it is null or empty, used as given), then
  // "cuid=<CUID>&file-id=<file id text>". Always 0; `prefix` may lie in
  // `out`.
  int32_t GetKWFSUri(CKWString& out, const char* prefix) const;
  // Copies the file id number into `id`. Always 0.
  int32_t GetKWFSFileID(tag_KWFILEAVID& id) const;
  // Reads the file id of a kwfs URI from the text after its host: the six
  // numbers after the first "&file-id=". 0, or KWFS_ERR_PARAM (and `id` untouched) when
  // that text is empty, has no "&file-id=", or not all six numbers read.
  static int32_t GetKWFSFileID(const CKWUrl& url, tag_KWFILEAVID& id);
  // The CUID text, never null.
  const char* GetCUID() const;
  // Sets `out` to the CUID. Always 0.
  int32_t GetCUID(CKWString& out) const;
  // Appends to `out` (keeping what it held) the CUID of a kwfs URI: the text
  // between the first "cuid=" after the host and the first "&file-id="
  // after that, possibly empty. 0, or KWFS_ERR_PARAM (and `out` untouched) when the text
  // after the host is empty, has no "cuid=" or no "&file-id=" after it.
  static int32_t GetCUID(const CKWUrl& url, CKWString& out);

  // Writes `info` into `node` (`save` true) or reads `node` into `info`.
  // Keys: "v", "a" (codecs), "w", "h", "f", "len", "type", "flag" (the flag
  // and second flag word as a 4-byte block), "tms", "tme" (start and stop
  // with their milliseconds), "cuid". "id" (the file id as an 8-byte block)
  // is only ever read: when the node holds it, it replaces the record's file
  // id in either direction; the record's file id is never written.
  // On reading, a key the node lacks, or holds with a value of the wrong kind,
  // leaves its fields as they were; a "cuid" is cut to 19 characters and
  // zero-filled to the field's 20 bytes. On writing, at most the 20 CUID
  // bytes are read. Always returns true.
  static bool Exchange(tag_KWFILEAVINFO& info, IKWJsonNode& node, bool save);

  // Accessors. Text setters store a copy of the given text (null clears it);
  // a setter given the descriptor's own text changes nothing.
  const char* GetUri() const { return m_uri; }  // the URI, or null
  void SetUri(const char* uri);
  bool SetURI(const char* uri);            // the same; always true
  uint64_t GetFD() const { return m_fd; }  // the file id number (KWFSFileIDToNumber)
  void SetFD(uint64_t fd) { m_fd = fd; }
  uint64_t GetLength() const { return m_len; }  // the file length in bytes
  void SetLength(uint64_t len) { m_len = len; }
  const CKWTime* GetTimeS() const { return &m_tms; }  // the start time member
  void GetTimeS(CKWTime& t) const { t = m_tms; }      // copies the start time
  void SetTimeS(const PKTIME* t, uint16_t ms) { m_tms.SetTime(t, ms); }
  void SetTimeS(CKWTime* t);                          // null empties the start time
  const CKWTime* GetTimeE() const { return &m_tme; }  // the stop time member
  void GetTimeE(CKWTime& t) const { t = m_tme; }      // copies the stop time
  void SetTimeE(const PKTIME* t, uint16_t ms) { m_tme.SetTime(t, ms); }
  void SetTimeE(CKWTime* t);  // null empties the stop time
  uint16_t GetMediaType() const {
    return m_mediaType;
  }  // 1 when set up from a recorded file record; a picture record gives its type
  void SetMediaType(uint16_t type) { m_mediaType = type; }
  int GetStreamType() const { return m_streamType; }                            // the stream (IDS), 0 to 65535
  void SetStreamType(int type) { m_streamType = static_cast<uint16_t>(type); }  // low 16 bits
  int GetChannelNum() const { return m_channel; }  // the channel (IDC); -1 when none was set
  void SetChannelNum(int channel) { m_channel = channel; }
  int GetPictureID() { return m_pictureId; }  // the picture id
  void SetPictureID(int id) { m_pictureId = id; }
  uint8_t GetCodecAV() const { return m_codecVideo; }  // the video codec number
  void SetCodecAV(uint8_t codec) { m_codecVideo = codec; }
  uint8_t GetCodecAudio() const { return m_codecAudio; }  // the audio codec number
  void SetCodecAudio(uint8_t codec) { m_codecAudio = codec; }
  uint8_t GetFileLockStatus() const { return m_lock; }  // 1 when the file is locked
  void SetFileLockStatus(uint8_t lock) { m_lock = lock; }
  uint16_t GetWidth() const { return m_width; }  // picture width
  void SetWidth(uint16_t width) { m_width = width; }
  uint16_t GetHeight() const { return m_height; }  // picture height
  void SetHeight(uint16_t height) { m_height = height; }
  int GetRecordType() const { return m_recordType; }  // the record type; -1 when none was set
  void SetRecordType(int type) { m_recordType = type; }
  int GetVideoFrameRate() const { return m_frameRate; }  // frames per second; -1 when none was set
  void SetVideoFrameRate(int rate) { m_frameRate = rate; }
  const char* GetSaveFileName() const { return m_saveFileName; }  // the name to save the file under, or null
  void SetSaveFileName(const char* name);
  const char* GetFileName() const { return m_fileName; }  // the file name, or null
  void SetFileName(const char* name);
  uint32_t getServerId() { return m_serverId; }  // the server id
  void setServerId(uint32_t id) { m_serverId = id; }

 private:
  friend class CKWFileDescList;
  // The node type of the descriptor list's template list.
  using Node = CKWListT<CKWFileDesc*>::Node;

  void SetupRecordFields(const tag_KWFILEAVINFO& info);
  // The Setup forms; `pooled` says that the descriptor is a CKWFileDesc the
  // pool made, whose chunk has room for its URI after the object.
  int32_t SetupFile(tag_KWFILEAVINFO* info, const char* base, bool pooled);
  int32_t SetupPicture(tag_KWPIC* pic, const char* base, bool pooled);
  void ReplaceUri(char* uri);  // takes a text of UriSpace
  char* UriSpace(size_t length, bool pooled);
  void FreeUri();

  char* m_uri = nullptr;
  uint64_t m_fd = 0;
  CKWTime m_tms;
  CKWTime m_tme;
  uint64_t m_len = 0;
  uint16_t m_mediaType = 0;
  uint16_t m_streamType = 0;
  int32_t m_channel = -1;
  int32_t m_pictureId = 0;
  uint8_t m_codecVideo = 0;
  uint8_t m_codecAudio = 0;
  uint8_t m_lock = 0;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  int32_t m_recordType = -1;
  int32_t m_frameRate = -1;
  char* m_saveFileName = nullptr;
  char* m_fileName = nullptr;
  char m_cuid[KWFS_CUID_SIZE] = {};
  uint32_t m_serverId = 0;
  CKWFileDescList* m_pOwner = nullptr;  // set and cleared by the list only
  Node* m_pNode = nullptr;              // this descriptor's node in m_pOwner
};
