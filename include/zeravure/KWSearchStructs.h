// KWSearchStructs.h
//
// The plain search structures that the storage engine takes, and the smart
// rule blocks they carry. A search parameter object (KWFSSearchParam.h,
// IFSSearchParam.h, IFSSmartSearchParam.h) fills one of these; the engine
// reads it. Layouts are fixed: little-endian, every field at the offset the
// engine expects, checked below. Ranges marked "reserved" or "not written"
// are never touched by the filling classes unless a class says it clears the
// whole structure first.
//
//   tag_KWFILEAVSEARCH s;
//   IFSSearchParam p;
//   p.SetChannelMask(0, uint64_t{1} << 3);   // channel 3
//   if (p.GetParameter(&s) == KWFS_OK) engine_search(&s);
//
// The rule blocks are opaque: the library copies them as bytes and reads
// nothing inside them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <deruze/deruze.h>

// Recording search (88 bytes).
struct tag_KWFILEAVSEARCH {
  uint64_t mask[2];       // channel mask words 0 and 1, one bit per channel
  PKTIME start;           // 0 or as the caller left it when no start is set
  PKTIME stop;            // likewise for the end of the window
  uint16_t rectype;       // low 16 bits of the record type
  uint16_t reserved0;     // not written
  uint32_t fixed[2];      // always written as 0xFFFFFFFF
  uint32_t media;         // media type
  uint8_t reserved1[16];  // not written
  tag_KWMASK masks[2];    // first and second channel mask objects
};

// Event search (96 bytes).
struct tag_KWEVTSEARCH {
  uint64_t mask[3];      // channel mask words 0, 1 and 2
  PKTIME start;          // start of the window, as in the recording search
  PKTIME stop;           // end of the window
  uint32_t evtmask;      // low 16 bits of the event mask, upper 16 bits 0
  uint16_t value;        // always 2
  uint16_t fixed[2];     // always 0xFFFF
  uint8_t unwritten[6];  // not written
  tag_KWMASK masks[3];   // channel mask, source masks of sources 0 and 1
};

// Smart rule blocks, copied as bytes.
struct tag_SMART_RULE_MOTION {
  uint8_t data[76];
};  // a motion region rule
struct tag_SMART_RULE_CROSS {
  uint8_t data[28];
};  // a line crossing rule
struct tag_SMART_RULE_INVADE {
  uint8_t data[52];
};  // a region invasion rule
struct tagSMART_RULE_AREA {
  uint8_t data[92];
};  // an area rule
struct tagSMART_RULE_GOODS {
  uint8_t data[92];
};  // a goods (left or taken) rule
struct tagSMART_RULE_FASTMOVING {
  uint8_t data[92];
};  // a fast moving rule
struct tagSMART_RULE_FACE {
  uint8_t data[96];
};  // a face rule

// Room for the rules of every kind, one block of 1596 bytes, held by a smart
// search parameter. The capacities are fixed: one motion region rule, four
// of each of the next five kinds, one face rule.
struct tag_KWSMARTRULEROOM {
  tag_SMART_RULE_MOTION motion;        // the motion region rule
  tag_SMART_RULE_CROSS cross[4];       // line crossing rules
  tag_SMART_RULE_INVADE invade[4];     // region invasion rules
  tagSMART_RULE_AREA area[4];          // area rules
  tagSMART_RULE_GOODS goods[4];        // goods rules
  tagSMART_RULE_FASTMOVING fastmv[4];  // fast moving rules
  tagSMART_RULE_FACE face;             // the face rule
};

// Smart search (456 bytes). The rules field holds the rules of the kind the
// smart type names, from its start; the rest of it is not written.
struct tag_KWFILESMARTSEARCH {
  uint64_t mask[2];       // channel mask words 0 and 1
  PKTIME start;           // start of the window, as in the recording search
  PKTIME stop;            // end of the window
  uint8_t unwritten0[4];  // not written
  uint32_t fixed[2];      // always 0xFFFFFFFF
  uint32_t media;         // media type
  uint64_t attr;          // smart attributes
  uint8_t rules[368];     // large enough for the four fast moving rules
  uint32_t smarttype;     // smart type: which kind of rules `rules` holds
  uint8_t unwritten1[4];  // not written
  tag_KWMASK masks[2];    // first and second channel mask objects
};

static_assert(sizeof(tag_KWMASK) == 16, "mask objects are 16 bytes inside the search structures");

static_assert(sizeof(tag_KWFILEAVSEARCH) == 88, "recording search size");
static_assert(offsetof(tag_KWFILEAVSEARCH, mask) == 0);
static_assert(offsetof(tag_KWFILEAVSEARCH, start) == 16);
static_assert(offsetof(tag_KWFILEAVSEARCH, stop) == 20);
static_assert(offsetof(tag_KWFILEAVSEARCH, rectype) == 24);
static_assert(offsetof(tag_KWFILEAVSEARCH, reserved0) == 26);
static_assert(offsetof(tag_KWFILEAVSEARCH, fixed) == 28);
static_assert(offsetof(tag_KWFILEAVSEARCH, media) == 36);
static_assert(offsetof(tag_KWFILEAVSEARCH, reserved1) == 40);
static_assert(offsetof(tag_KWFILEAVSEARCH, masks) == 56);

static_assert(sizeof(tag_KWEVTSEARCH) == 96, "event search size");
static_assert(offsetof(tag_KWEVTSEARCH, mask) == 0);
static_assert(offsetof(tag_KWEVTSEARCH, start) == 24);
static_assert(offsetof(tag_KWEVTSEARCH, stop) == 28);
static_assert(offsetof(tag_KWEVTSEARCH, evtmask) == 32);
static_assert(offsetof(tag_KWEVTSEARCH, value) == 36);
static_assert(offsetof(tag_KWEVTSEARCH, fixed) == 38);
static_assert(offsetof(tag_KWEVTSEARCH, unwritten) == 42);
static_assert(offsetof(tag_KWEVTSEARCH, masks) == 48);

static_assert(sizeof(tag_SMART_RULE_MOTION) == 76);
static_assert(sizeof(tag_SMART_RULE_CROSS) == 28);
static_assert(sizeof(tag_SMART_RULE_INVADE) == 52);
static_assert(sizeof(tagSMART_RULE_AREA) == 92);
static_assert(sizeof(tagSMART_RULE_GOODS) == 92);
static_assert(sizeof(tagSMART_RULE_FASTMOVING) == 92);
static_assert(sizeof(tagSMART_RULE_FACE) == 96);

static_assert(sizeof(tag_KWSMARTRULEROOM) == 1596, "rule room size");
static_assert(offsetof(tag_KWSMARTRULEROOM, cross) == 76);
static_assert(offsetof(tag_KWSMARTRULEROOM, invade) == 188);
static_assert(offsetof(tag_KWSMARTRULEROOM, area) == 396);
static_assert(offsetof(tag_KWSMARTRULEROOM, goods) == 764);
static_assert(offsetof(tag_KWSMARTRULEROOM, fastmv) == 1132);
static_assert(offsetof(tag_KWSMARTRULEROOM, face) == 1500);

static_assert(sizeof(tag_KWFILESMARTSEARCH) == 456, "smart search size");
static_assert(offsetof(tag_KWFILESMARTSEARCH, mask) == 0);
static_assert(offsetof(tag_KWFILESMARTSEARCH, start) == 16);
static_assert(offsetof(tag_KWFILESMARTSEARCH, stop) == 20);
static_assert(offsetof(tag_KWFILESMARTSEARCH, unwritten0) == 24);
static_assert(offsetof(tag_KWFILESMARTSEARCH, fixed) == 28);
static_assert(offsetof(tag_KWFILESMARTSEARCH, media) == 36);
static_assert(offsetof(tag_KWFILESMARTSEARCH, attr) == 40);
static_assert(offsetof(tag_KWFILESMARTSEARCH, rules) == 48);
static_assert(offsetof(tag_KWFILESMARTSEARCH, smarttype) == 416);
static_assert(offsetof(tag_KWFILESMARTSEARCH, unwritten1) == 420);
static_assert(offsetof(tag_KWFILESMARTSEARCH, masks) == 424);
static_assert(sizeof(tag_KWFILESMARTSEARCH::rules) == sizeof(tag_KWSMARTRULEROOM::fastmv),
              "the rules field holds the largest set of rules a smart type carries");
