// deruze.h
//
// The whole base library: include this one header, link deruze.
//
//   #include <deruze/deruze.h>
#pragma once

#include <deruze/DRExport.h>
#include <deruze/KWObject.h>
#include <deruze/KWPrint.h>
#include <deruze/KWString.h>
#include <deruze/KWTime.h>
#include <deruze/KWList.h>
#include <deruze/KWJsonNode.h>
#include <deruze/KWUrl.h>
#include <deruze/KWPacket.h>
#include <deruze/KWPacketPIC.h>
#include <deruze/KWRef.h>
#include <deruze/KWMask.h>
#include <deruze/KWRect.h>
