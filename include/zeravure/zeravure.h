// zeravure.h
//
// The whole kwfs base library: include this one header, link zeravure.
//
//   #include <zeravure/zeravure.h>
#pragma once

#include <deruze/deruze.h>

#include <zeravure/KWExport.h>
#include <zeravure/KWResult.h>
#include <zeravure/KWFSDisk.h>
#include <zeravure/KWFileRecords.h>
#include <zeravure/KWFileDesc.h>
#include <zeravure/IRMFileInfo.h>
#include <zeravure/KWFSMp4File.h>
#include <zeravure/KWSearchRecords.h>
#include <zeravure/KWRecordLists.h>
#include <zeravure/KWListT.h>
#include <zeravure/KWTimeRange.h>
#include <zeravure/KWTimeRangeList.h>
#include <zeravure/KWSmartRecords.h>
#include <zeravure/KWSmartObject.h>
#include <zeravure/KWSmartFrame.h>
#include <zeravure/KWFSDiskInfo.h>
#include <zeravure/KWFSBlockInfo.h>
#include <zeravure/KWFSFaceInfo.h>
#include <zeravure/KWFileDescList.h>
#include <zeravure/KWFSStreamName.h>
#include <zeravure/KWFSPicture.h>
#include <zeravure/KWSearchStructs.h>
#include <zeravure/KWFSSearchParam.h>
#include <zeravure/IFSSearchParam.h>
#include <zeravure/IFSSmartSearchParam.h>
