// Zorvan. Licensed under the BSD 2-Clause licence.
// md_inter_screen.h: the inter decision paths of screen content: static and scroll skips, the scroll vector as a
// search candidate, and the low-complexity partition choice that merges equal 8x8 vectors
#ifndef ZORVAN_ENCODER_MD_INTER_SCREEN_H
#define ZORVAN_ENCODER_MD_INTER_SCREEN_H

#include <stdint.h>

#include "encoder/md.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagQuelFuncPointerList;
struct TagQuelSvcCodingParam;

/// Per layer picture: the screen-content entries (skip judge, scroll vector, fine partitions, background QP
/// bookkeeping) for screen content, null entries otherwise.
void QuelInitScreenInterMdForLayer(TagQuelFuncPointerList* pFuncList, const TagQuelSvcCodingParam* kpParam);

/// Reads the macroblock's four 8x8 static indices (0 changed, 1 static, 2 scrolled) from the VAA's best static map;
/// blocks outside the map count as changed.
void SetBlockStaticIdcToMd(const TagQuelEncCtx* kpCtx, TagQuelMD* pMd, const TagMB* kpCurMb);
/// Static: all four blocks static against the reference source picture, whose chroma is also unchanged.
bool JudgeStaticSkip(TagQuelEncCtx* pCtx, const TagQuelMD* kpMd, const TagMB* kpCurMb, const TagMbCache* kpMbCache);
/// Scroll: the picture scrolled, all four blocks scrolled, the shifted macroblock inside the picture and the motion
/// window, its chroma unchanged at the half-scaled vector.
bool JudgeScrollSkip(TagQuelEncCtx* pCtx, const TagQuelMD* kpMd, const TagMB* kpCurMb, const TagMbCache* kpMbCache);
/// Codes the macroblock from vector kMv (quarter samples): a skip when the reference's QP is close and the skip
/// prediction is kMv, else P 16x16 with kMv and its residual.
void SvcMdSCDMbEnc(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb, TagMbCache* pMbCache,
                   bool bQpSimilar, bool bMbSkipFlag, TagMV kMv);
/// Static then scroll skip; true when the macroblock was decided.
bool QuelMdInterJudgeSCDPskip(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb,
                              TagMbCache* pMbCache);
bool QuelMdInterJudgeSCDPskipFalse(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb,
                                   TagMbCache* pMbCache);
/// A detected non-zero scroll becomes the directional vector (integer samples) of every motion-search record.
void SetScrollingMvToMd(const TagQuelEncCtx* kpCtx, TagQuelMD* pMd);
void SetScrollingMvToMdNull(const TagQuelEncCtx* kpCtx, TagQuelMD* pMd);
/// Screen content at low complexity: 8x8 unless the four 8x8 SADs are alike; taken when strictly cheaper than
/// 16x16, then merged by TryModeMerge.
void QuelMdInterFinePartitionVaaOnScreen(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache,
                                         int32_t iCost16x16);
/// P 8x8 whose left and right pairs each share a vector becomes P 8x16; else with equal top and bottom pairs
/// P 16x8; four equal vectors stay P 8x8.
void TryModeMerge(TagMbCache* pMbCache, TagQuelMD* pMd, TagMB* pCurMb);

}  // namespace QuelEnc

#endif
