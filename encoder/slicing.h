// Zorvan. Licensed under the BSD 2-Clause licence.
// slicing.h: slice segmentation of a layer, its slice records and buffers, slice boundaries and their growth
#ifndef ZORVAN_ENCODER_SLICING_H
#define ZORVAN_ENCODER_SLICING_H

#include <stdint.h>

#include "common/memory_align.h"
#include "encoder/dq_layer.h"
#include "encoder/nal_encap.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Slice count a layer starts with: uiSliceNum for modes 0 to 2, 35 for the size-limited mode, -1 otherwise.
int32_t GetInitialSliceNum(const SSliceArgument* kpSliceArgument);
/// Builds (or keeps, when unchanged) the segmentation context of pCurDq. 0, or 1 on a bad argument or memory.
int32_t InitSlicePEncCtx(TagDqLayer* pCurDq, QuelCommon::CMemoryAlign* pMa, bool bFmoUseFlag, int32_t iMbWidth,
                         int32_t iMbHeight, SSliceArgument* pSliceArgument, void* pPpsArg);
/// Frees the macroblock map and clears the segmentation context.
void UninitSlicePEncCtx(TagDqLayer* pCurDq, QuelCommon::CMemoryAlign* pMa);
/// Current slice count of the layer.
int32_t GetCurrentSliceNum(const TagDqLayer* kpCurDq);
/// Slice id of macroblock iMbXY; 0xFFFF for a missing layer or an index outside it.
uint16_t QuelMbToSliceIdc(const TagDqLayer* kpCurDq, int32_t iMbXY);
/// The next macroblock of the slice of iMbXY, -1 at its end.
int32_t QuelGetNextMbOfSlice(const TagDqLayer* kpCurDq, int32_t iMbXY);
/// Stores uiSliceIdc as the macroblock's slice index and computes its neighbour-availability bits.
void UpdateMbNeighbor(const TagDqLayer* kpCurDq, TagMB* pMb, int32_t iMbWidth, uint16_t uiSliceIdc);

/// Slice records, capacity and planned boundaries of layer iDlayerIndex. 0, 1 (memory) or 4 (bad arguments).
int32_t InitSliceInLayer(TagQuelEncCtx* pCtx, TagDqLayer* pDqLayer, int32_t iDlayerIndex,
                         QuelCommon::CMemoryAlign* pMa);
/// Frees the slice records of the layer with their caches and buffers, and the slice arrays.
void FreeSliceInLayer(TagDqLayer* pDqLayer, QuelCommon::CMemoryAlign* pMa);
/// Copies the planned first macroblock and count of slice iSliceIdx into pSlice. 0 or 4.
int32_t SetSliceBoundaryInfo(TagDqLayer* pCurLayer, TagSlice* pSlice, int32_t iSliceIdx);
/// Partitions of the current size-limited layer for iPartitionNum threads.
void QuelInitCurrentDlayerMltslc(TagQuelEncCtx* pCtx, int32_t iPartitionNum);
/// A new slice starts at iFirstMbIdxOfNextSlice (size-limited slicing). 0, or 4 when no slice record is left.
int32_t AddSliceBoundary(TagQuelEncCtx* pCtx, TagSlice* pCurSlice, SlicepEncCtx_s* pSliceCtx, TagMB* pCurMb,
                         int32_t iFirstMbIdxOfNextSlice, int32_t iLastMbIdxInPartition);

/// Grows slot 0 of the current layer (one thread) and the layer's slice arrays. 0, 1 (memory) or 16.
int32_t ReallocSliceBuffer(TagQuelEncCtx* pCtx);
/// Grows the NAL list and length array of the output record by iMaxSliceNumOld entries per layer. 0, 1 or 16.
int32_t FrameBsRealloc(TagQuelEncCtx* pCtx, SFrameBSInfo* pFrameBsInfo, SLayerBSInfo* pLayerBsInfo,
                       int32_t iMaxSliceNumOld);
/// FrameBsRealloc with the layer's capacity, then ReallocSliceBuffer.
int32_t DynSliceRealloc(TagQuelEncCtx* pCtx, SFrameBSInfo* pFrameBsInfo, SLayerBSInfo* pLayerBsInfo);

/// Threaded coding, per picture: every record of the layer holds no slice (-1) and no slot has coded slices. 0 or 4.
int32_t InitAllSlicesInThread(TagQuelEncCtx* pCtx);
/// Threaded coding: the record of slice iSliceIdx for thread slot iThreadIdx (with per-thread slice records the
/// next unused record of the slot, else record iSliceIdx of slot 0), given its index, slot and the slot's staging
/// buffer, with nothing coded. 0, or 4 when the record or the staging buffer is missing.
int32_t InitOneSliceInThread(TagQuelEncCtx* pCtx, TagSlice*& pSlice, int32_t iThreadIdx, int32_t iDlayerIndex,
                             int32_t iSliceIdx);
/// The slice writes into the staging buffer of thread slot iThreadIdx, from its start.
void SetOneSliceBsBufferUnderMultithread(TagQuelEncCtx* pCtx, int32_t iThreadIdx, TagSlice* pSlice);
/// Grows the slice records of thread slot iThreadIdx of the current layer (a size-limited task whose slot is
/// nearly full; the caller holds the reallocation lock). 0, 1 (memory) or 16.
int32_t ReallocateSliceInThread(TagQuelEncCtx* pCtx, TagDqLayer* pDqLayer, int32_t iDlayerIndex, int32_t iThreadIdx);
/// Bytes a slice's own output buffer holds: the encapsulated form of uiSize RBSP bytes (prefix and slice NAL
/// units, with the worst growth by emulation prevention).
uint32_t SliceBsCapacity(uint32_t uiSize);
/// Encapsulates the raw NAL units of a slice coded in its own buffer into pSliceBs->pBs; iSliceSize receives
/// the bytes. 0, or the encapsulation's code (1: no room).
int32_t WriteSliceBs(TagQuelEncCtx* pCtx, TagQuelSliceBs* pSliceBs, int32_t iSliceIdx, int32_t& iSliceSize);
/// Slices coded in iThreadNum slots back in slice order: slice i of partition p becomes index base[p] + i / K
/// and entry i of ppSliceInLayer holds the slice with index i. 0, or 4 when the bookkeeping does not add up.
int32_t ReOrderSliceInLayer(TagQuelEncCtx* pCtx, int32_t eSliceMode, int32_t iThreadNum);
/// Copies the first iSliceCount slices of ppSliceInLayer that hold output into the frame buffer after the write
/// position, with their NAL lengths into the layer. Returns the bytes appended, or -1 when the frame buffer or the
/// NAL length array has no room for them (nothing is copied then).
/// After threaded size-limited coding: the layer's slice arrays cover every slot's records, the slices are put in
/// slice order and the output layer's NAL count is set; the output record's NAL arrays grow when the access unit
/// needs more. 0, 4 (bookkeeping) or 1 (memory).
int32_t SliceLayerInfoUpdate(TagQuelEncCtx* pCtx, SFrameBSInfo* pFrameBsInfo, SLayerBSInfo* pLayerBsInfo,
                             int32_t eSliceMode);
int32_t AppendSliceToFrameBs(TagQuelEncCtx* pCtx, SLayerBSInfo* pLayerBsInfo, int32_t iSliceCount);

}  // namespace QuelEnc

#endif
