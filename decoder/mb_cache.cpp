// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_cache.cpp: the partition tables of the P and B macroblock and sub-macroblock types (Tables 7-13, 7-14, 7-17, 7-18)
#include "decoder/mb_cache.h"

namespace QuelDec {

const TagPartMbInfo g_ksInterPMbTypeInfo[5] = {
    {MbInter16x16, 1, 4}, {MbInter16x8, 2, 4}, {MbInter8x16, 2, 2}, {MbInter8x8, 4, 4}, {MbInter8x8Ref0, 4, 4}};
const TagPartMbInfo g_ksInterPSubMbTypeInfo[4] = {{SubMb8x8, 1, 2}, {SubMb8x4, 2, 2}, {SubMb4x8, 2, 1}, {SubMb4x4, 4, 1}};
const TagPartMbInfo g_ksInterBMbTypeInfo[23] = {
    {MbDirect, 1, 4},          {0x1008, 1, 4}, {0x4008, 1, 4}, {0x5008, 1, 4}, {0x3010, 2, 4}, {0x3020, 2, 2},
    {0xC010, 2, 4},            {0xC020, 2, 2}, {0x9010, 2, 4}, {0x9020, 2, 2}, {0x6010, 2, 4}, {0x6020, 2, 2},
    {0xB010, 2, 4},            {0xB020, 2, 2}, {0xE010, 2, 4}, {0xE020, 2, 2}, {0x7010, 2, 4}, {0x7020, 2, 2},
    {0xD010, 2, 4},            {0xD020, 2, 2}, {0xF010, 2, 4}, {0xF020, 2, 2}, {0xF040, 4, 4}};
const TagPartMbInfo g_ksInterBSubMbTypeInfo[13] = {
    {MbDirect, 1, 2}, {0x1001, 1, 2}, {0x4001, 1, 2}, {0x5001, 1, 2}, {0x1002, 2, 2}, {0x1004, 2, 1}, {0x4002, 2, 2},
    {0x4004, 2, 1},   {0x5002, 2, 2}, {0x5004, 2, 1}, {0x1008, 4, 1}, {0x4008, 4, 1}, {0x5008, 4, 1}};

}  // namespace QuelDec
