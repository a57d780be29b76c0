// Reads a search parameter of each class from arbitrary JSON text, fills
// every structure it offers, copies and assigns it, and checks that writing
// the parameter to JSON and reading it back gives the same structures.
#include <zeravure/zeravure.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <typename S>
bool Same(const S& a, const S& b) {
  return std::memcmp(&a, &b, sizeof(S)) == 0;
}

// Fills both base structures of `p` into zeroed buffers.
template <typename P>
void Fill(P& p, tag_KWFILEAVSEARCH* av, tag_KWEVTSEARCH* ev) {
  std::memset(av, 0, sizeof *av);
  std::memset(ev, 0, sizeof *ev);
  IKWFSSearchParam& base = p;
  Check(base.GetParameter(av) == KWFS_OK);
  base.GetParameter(ev);
}

// Writes `p` to JSON, reads it into a fresh object and compares the fillings.
template <typename P>
void RoundTrip(P& p) {
  IKWJsonNode out;
  Check(p.Exchange(out, true));
  CKWString text;
  out.ToString(text);
  IKWJsonNode in;
  Check(in.Parse(text.GetString()));
  P back;
  back.Exchange(in, false);
  tag_KWFILEAVSEARCH a1, a2;
  tag_KWEVTSEARCH e1, e2;
  Fill(p, &a1, &e1);
  Fill(back, &a2, &e2);
  Check(Same(a1, a2) && Same(e1, e2));
  Check(*p.GetCUIDTable() == *back.GetCUIDTable());
  Check(p.GetStreamType() == back.GetStreamType() && p.GetSubType() == back.GetSubType());
}

template <typename P>
void Exercise(IKWJsonNode& node) {
  P p;
  p.Exchange(node, false);
  tag_KWFILEAVSEARCH av;
  tag_KWEVTSEARCH ev;
  Fill(p, &av, &ev);
  P copy(p);
  P assigned;
  assigned = p;
  Fill(copy, &av, &ev);
  Fill(assigned, &av, &ev);
  RoundTrip(p);
  p.Clear();
  Fill(p, &av, &ev);
}

void ExerciseSmart(IKWJsonNode& node, const uint8_t* data, size_t size) {
  IFSSmartSearchParam p;
  p.Exchange(node, false);
  // Rules from the input bytes, in counts up to twice each room's capacity.
  uint8_t rules[8 * sizeof(tagSMART_RULE_FACE)] = {};
  std::memcpy(rules, data, size < sizeof rules ? size : sizeof rules);
  uint32_t count = static_cast<uint32_t>(p.GetChannelMask(2) % 9);
  p.SetSmartRegion(reinterpret_cast<tag_SMART_RULE_MOTION**>(rules));
  p.SetSmartCross(reinterpret_cast<tag_SMART_RULE_CROSS*>(rules), count);
  p.SetSmartInvade(reinterpret_cast<tag_SMART_RULE_INVADE*>(rules), count);
  p.SetSmartArea(reinterpret_cast<tagSMART_RULE_AREA*>(rules), count);
  p.SetSmartGoods(reinterpret_cast<tagSMART_RULE_GOODS*>(rules), count);
  p.SetSmartFastmv(reinterpret_cast<tagSMART_RULE_FASTMOVING*>(rules), count);
  p.SetSmartFace(reinterpret_cast<tagSMART_RULE_FACE*>(rules), count % 3);
  p.SetSmartType(p.GetMediaType() % 12);
  p.SetSmartAttr(p.GetChannelMask(1));

  tag_KWFILESMARTSEARCH s1, s2;
  std::memset(&s1, 0, sizeof s1);
  std::memset(&s2, 0, sizeof s2);
  Check(p.GetParameter(&s1) == KWFS_OK);
  IFSSmartSearchParam copy(p);
  Check(copy.GetParameter(&s2) == KWFS_OK && Same(s1, s2));
  IFSSmartSearchParam assigned;
  assigned = p;
  std::memset(&s2, 0, sizeof s2);
  Check(assigned.GetParameter(&s2) == KWFS_OK && Same(s1, s2));
  RoundTrip(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  IKWJsonNode node;
  if (!node.Parse(text.c_str())) return 0;
  Exercise<IKWFSSearchParam>(node);
  Exercise<IFSSearchParam>(node);
  Exercise<IFSSearchEvtParam>(node);
  ExerciseSmart(node, data, size);
  return 0;
}
